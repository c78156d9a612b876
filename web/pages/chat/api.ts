/** The backend calls of the visitor chat page, and the records they exchange. */
import { api } from '@/core/api'
import { getApiBase } from '@/core/boot'

/** Where the conversation stands: bot, queued for a human, served by a human, ended. */
export type ConversationStatus = 'ai' | 'waiting' | 'active' | 'closed'

/** Body of POST /chat/session. Empty texts stand for "not given". */
export interface SessionStartRequest {
  source: string
  customer_phone: string
  customer_name: string
  lang: string
  client_id: string
  /** The session to continue; empty asks for a new one. */
  session_id: string
  landing_page: string
  referer: string
  utm_source: string
  utm_medium: string
  utm_campaign: string
  user_agent: string
  /** Only when the page address names a bot. */
  bot_id?: number
  /** Only when the page address names a company. */
  company_id?: number
}

export interface SessionStartAnswer {
  session_id: string
  status: ConversationStatus
  quick_questions: string[]
  /** The stored session was continued. */
  reused: boolean
  welcome: string
}

/** Starts a session, or continues the one named in the request. */
export function startSession(request: SessionStartRequest): Promise<SessionStartAnswer> {
  return api.post<SessionStartAnswer>('/chat/session', request)
}

export { MAX_UPLOAD_BYTES, uploadChatFile, type UploadAnswer } from '@/core/upload'

export interface SpeechAnswer {
  text: string
}

/** Speech to text: one WAV file (16 kHz mono 16-bit) in the multipart field `file`. */
export function recognizeSpeech(wav: Blob): Promise<SpeechAnswer> {
  const form = new FormData()
  form.append('file', wav, 'speech.wav')
  return api.post<SpeechAnswer>('/voice/asr', form)
}

/**
 * Text to speech: the audio of `text`, or null when the backend gives none. Requested without
 * the API client (no token, no time limit), from the backend the page talks to.
 */
export async function synthesizeSpeech(text: string): Promise<Blob | null> {
  const answer = await fetch(`${getApiBase()}/api/voice/tts`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ text }),
  })
  return answer.ok ? answer.blob() : null
}

/** Sends an SMS code to `mobile` for this session. */
export function requestSmsCode(sessionId: string, mobile: string): Promise<unknown> {
  return api.post('/sms/verify-code', { session_id: sessionId, mobile })
}

/** Checks the SMS code; resolves when it is right. */
export function checkSmsCode(sessionId: string, mobile: string, code: string): Promise<unknown> {
  return api.post('/sms/verify-code/check', { session_id: sessionId, mobile, code })
}
