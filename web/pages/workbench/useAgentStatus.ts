/** The agent's presence (online, busy …) and the number of conversations in service. */
import { ref } from 'vue'
import { errorText } from '@/core/api'
import { changeAgentStatus, fetchAgentStatus } from './api'

export function useAgentStatus() {
  /** Shown as offline until the backend says otherwise. */
  const status = ref('offline')
  const activeSessions = ref(0)

  /** Fetches the presence; a failure keeps what is shown. */
  async function load(): Promise<void> {
    try {
      const answer = await fetchAgentStatus()
      status.value = answer?.status ? String(answer.status) : status.value
      activeSessions.value = Number(answer?.active_sessions) || 0
    } catch {
      // Keep what is shown.
    }
  }

  /** The agent picks a presence; the selector then shows whatever the backend holds. */
  async function change(value: string): Promise<void> {
    const before = status.value
    status.value = value
    try {
      await changeAgentStatus(value)
    } catch (error) {
      status.value = before
      window.alert(`状态切换失败：${errorText(error)}`)
    }
    await load()
  }

  return { status, activeSessions, load, change }
}

export type AgentStatusState = ReturnType<typeof useAgentStatus>
