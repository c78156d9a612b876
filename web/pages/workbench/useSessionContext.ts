/**
 * What the backend knows around the open session: the previous agent's hand-over and the
 * visitor's earlier sessions and tickets. Loaded again whenever another session opens; a failure
 * leaves its part empty, and an answer for a session no longer open is dropped.
 */
import { shallowRef, watch, type Ref } from 'vue'
import {
  fetchCustomerProfile,
  fetchHandover,
  type CustomerProfile,
  type Handover,
} from './contextApi'

export function useSessionContext(sessionId: Readonly<Ref<string | undefined>>) {
  const handover = shallowRef<Handover>({})
  const profile = shallowRef<CustomerProfile>({})
  let loads = 0

  async function load(id: string | undefined): Promise<void> {
    const loading = ++loads
    handover.value = {}
    profile.value = {}
    if (!id) return
    const [handoverAnswer, profileAnswer] = await Promise.allSettled([
      fetchHandover(id),
      fetchCustomerProfile(id),
    ])
    if (loading !== loads) return
    if (handoverAnswer.status === 'fulfilled') handover.value = handoverAnswer.value ?? {}
    if (profileAnswer.status === 'fulfilled') profile.value = profileAnswer.value ?? {}
  }

  watch(sessionId, (id) => void load(id), { immediate: true })

  return { handover, profile }
}
