/** Test helpers of the workbench: small records and the API module's default answers. */
import { vi } from 'vitest'
import * as api from './api'
import type { HistoryAnswer, MessageRecord, SessionRecord } from './api'

/** A session record; the name defaults to one derived from the id. */
export function session(
  id: string,
  status: string,
  extra: Partial<SessionRecord> = {},
): SessionRecord {
  return { session_id: id, status, customer_name: `客户${id}`, ...extra }
}

export function history(record: SessionRecord, messages: MessageRecord[] = []): HistoryAnswer {
  return { session: record, messages, track: {} }
}

/** The mocked API module, typed. */
export const mockedApi = vi.mocked(api)

/**
 * Quiet default answers for every call: `list` as the session list, each session's history with
 * no messages, translation off.
 */
export function answerWith(list: SessionRecord[]): void {
  for (const fn of Object.values(mockedApi)) {
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  }
  mockedApi.fetchSessions.mockResolvedValue(list)
  mockedApi.fetchHistory.mockImplementation(async (id) =>
    history(list.find((s) => s.session_id === id) ?? session(id, 'active')),
  )
  mockedApi.fetchAgentStatus.mockResolvedValue({ status: 'online', active_sessions: 0 })
  mockedApi.fetchSkills.mockResolvedValue({ skills: [] })
  mockedApi.fetchTranslateLangs.mockResolvedValue({ items: [] })
  mockedApi.fetchTranslateStatus.mockResolvedValue({ enabled: false, lang: 'en' })
  mockedApi.fetchQueue.mockResolvedValue({ stats: null })
  mockedApi.fetchServiceLevel.mockResolvedValue({})
  mockedApi.fetchTeamStatus.mockResolvedValue([])
  mockedApi.suggestReplies.mockResolvedValue({ items: [] })
  for (const fn of [
    mockedApi.acceptSession,
    mockedApi.closeSession,
    mockedApi.takeOverSession,
    mockedApi.inviteVisitor,
    mockedApi.sendAgentMessage,
    mockedApi.changeAgentStatus,
    mockedApi.saveSkills,
    mockedApi.toggleTranslate,
    mockedApi.markSessionRead,
  ]) {
    fn.mockResolvedValue({})
  }
  mockedApi.recommendNext.mockResolvedValue({ session_id: '' })
  mockedApi.translateText.mockImplementation(async (text) => ({ translated: text }))
}
