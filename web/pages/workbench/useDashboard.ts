/** The service dashboard: service level, queue overview and, for administrators, the team. */
import { ref, shallowRef } from 'vue'
import {
  fetchQueue,
  fetchServiceLevel,
  fetchTeamStatus,
  type QueueStats,
  type ServiceLevel,
  type TeamMember,
} from './api'

export function useDashboard(role: string | null) {
  const open = ref(false)
  const loading = ref(false)
  const stats = shallowRef<QueueStats | null>(null)
  const level = shallowRef<ServiceLevel>({})
  /** Null when the agent may not see the team (or it could not be loaded). */
  const team = shallowRef<TeamMember[] | null>(null)

  /** Opens the dialog and loads everything afresh; it is not refreshed while open. */
  async function show(): Promise<void> {
    open.value = true
    loading.value = true
    const [queue, service] = await Promise.all([
      fetchQueue().catch(() => null),
      fetchServiceLevel().catch(() => ({})),
    ])
    stats.value = queue?.stats ?? null
    level.value = service ?? {}
    if (role === 'admin') {
      try {
        const answer = await fetchTeamStatus()
        team.value = Array.isArray(answer) ? answer : (answer?.items ?? [])
      } catch {
        team.value = null
      }
    } else {
      team.value = null
    }
    loading.value = false
  }

  function hide(): void {
    open.value = false
  }

  return { open, loading, stats, level, team, show, hide }
}

export type Dashboard = ReturnType<typeof useDashboard>
