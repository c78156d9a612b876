/** Test helpers of the visitor chat: canned backend answers. */
import type { SessionStartAnswer } from './api'

export const NEW_SESSION: SessionStartAnswer = {
  session_id: 's-1',
  status: 'ai',
  quick_questions: ['怎么退货？', '运费多少？'],
  reused: false,
  welcome: '您好，我是智能客服小薇',
}
