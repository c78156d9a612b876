/** Conversation files, for visitors and agents alike: one upload of at most 50 MiB. */
import { api } from './api'

export interface UploadAnswer {
  /** `image`, `video`, `audio` or `file`, as the backend sees the file. */
  media_type: string
  url: string
  file_name: string
  size?: number
}

/** The largest conversation file: 50 MiB. */
export const MAX_UPLOAD_BYTES = 50 * 1024 * 1024

/**
 * A file of up to 50 MiB may take much longer than an ordinary request on a slow line, so uploads
 * get a longer time limit than the client's default.
 */
const UPLOAD_TIMEOUT_MS = 10 * 60 * 1000

/**
 * Uploads one conversation file in the multipart field `file`. A bare blob (a recording, say)
 * goes under `name`.
 */
export function uploadChatFile(file: Blob, name?: string): Promise<UploadAnswer> {
  const form = new FormData()
  if (name === undefined) form.append('file', file)
  else form.append('file', file, name)
  return api.post<UploadAnswer>('/chat/upload', form, { timeout: UPLOAD_TIMEOUT_MS })
}

/** Uploads a console attachment into a folder of the tenant's files (`kb` for knowledge). */
export function uploadAttachment(file: File, folder: string): Promise<UploadAnswer> {
  const form = new FormData()
  form.append('file', file)
  return api.post<UploadAnswer>('/upload', form, { params: { folder }, timeout: UPLOAD_TIMEOUT_MS })
}

/** The name a link to an uploaded file shows: the address's last segment, decoded, or "附件". */
export function attachmentName(url: string): string {
  const segment = url.split('/').pop() ?? ''
  if (!segment) return '附件'
  try {
    return decodeURIComponent(segment)
  } catch {
    return segment
  }
}
