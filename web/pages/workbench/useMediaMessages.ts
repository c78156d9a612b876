/**
 * Media messages of the open conversation: uploaded files, links and voice recordings all go out
 * the same way. The local copy shows at once and is taken back when the backend refuses it.
 */
import { errorText } from '@/core/api'
import { MAX_UPLOAD_BYTES, sendAgentMessage, uploadChatFile } from './api'
import type { Workbench } from './useWorkbench'

export const MEDIA_FAILED_ALERT = '媒体消息发送失败，请确认会话仍为“进行中”后重试'
export const FILE_TOO_LARGE_ALERT = '文件不能超过 50MB'
export const UPLOAD_FAILED_PREFIX = '上传失败：'

export interface MediaMessage {
  /** `image`, `video`, `audio`, `file` or `link`. */
  kind: string
  url: string
  fileName: string
  size?: number
  caption?: string
}

export function useMediaMessages(wb: Pick<Workbench, 'current' | 'appendLocal' | 'removeLocal'>) {
  /** Sends one media message to the open session; a refusal takes the local copy back. */
  async function sendMedia({ kind, url, fileName, size = 0, caption = '' }: MediaMessage) {
    const session = wb.current.value
    if (!session) return
    const key = wb.appendLocal({
      sender: 'agent',
      content: caption,
      media_type: kind,
      media_url: url,
      file_name: fileName,
    })
    try {
      await sendAgentMessage({
        session_id: session.session_id,
        content: caption,
        media_type: kind,
        media_url: url,
        file_name: fileName,
        file_size: size,
      })
    } catch {
      wb.removeLocal(key)
      window.alert(MEDIA_FAILED_ALERT)
    }
  }

  /** Uploads a chosen file and sends it as the kind of media the backend recognised. */
  async function sendFile(file: File | undefined): Promise<void> {
    if (!file) return
    if (file.size > MAX_UPLOAD_BYTES) {
      window.alert(FILE_TOO_LARGE_ALERT)
      return
    }
    let upload: Awaited<ReturnType<typeof uploadChatFile>>
    try {
      upload = await uploadChatFile(file)
    } catch (error) {
      window.alert(UPLOAD_FAILED_PREFIX + errorText(error))
      return
    }
    await sendMedia({
      kind: upload.media_type,
      url: upload.url,
      fileName: upload.file_name,
      size: upload.size ?? file.size,
    })
  }

  /** Sends a link card; the title, when given, is its caption and its name. */
  function sendLink(title: string, address: string): Promise<void> {
    const url = address.trim()
    const name = title.trim()
    return sendMedia({ kind: 'link', url, fileName: name || url, caption: name || '链接' })
  }

  return { sendMedia, sendFile, sendLink }
}

export type MediaMessages = ReturnType<typeof useMediaMessages>
