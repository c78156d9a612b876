import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import * as upload from '@/core/upload'
import { chooseFile } from '@/testing/fileInput'
import UploadFile from './UploadFile.vue'

vi.mock('@/core/upload', async (original) => ({
  ...(await original<typeof upload>()),
  uploadAttachment: vi.fn(),
}))
const uploadAttachment = vi.mocked(upload.uploadAttachment)

let alerts: string[]
beforeEach(() => {
  uploadAttachment.mockReset()
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
})
afterEach(() => vi.restoreAllMocks())

/** Chooses a file in the hidden picker, as the browser would. */
async function choose(wrapper: ReturnType<typeof mount>, file: File) {
  const input = wrapper.get<HTMLInputElement>('input[type="file"]').element
  chooseFile(input, file)
  await flushPromises()
  return input
}

describe('UploadFile', () => {
  it('uploads into its folder, emits the address and clears the picker', async () => {
    uploadAttachment.mockResolvedValue({
      url: '/uploads/kb/a.pdf',
      file_name: 'a.pdf',
      media_type: 'file',
    })
    const wrapper = mount(UploadFile, { props: { folder: 'kb' } })
    const file = new File(['x'], 'a.pdf')
    const input = await choose(wrapper, file)
    expect(uploadAttachment).toHaveBeenCalledWith(file, 'kb')
    expect(wrapper.emitted('update:modelValue')).toEqual([['/uploads/kb/a.pdf']])
    expect(input.value).toBe('')
  })

  it('alerts a failed upload and keeps the attachment it had', async () => {
    uploadAttachment.mockRejectedValue(new ApiError('文件过大'))
    const wrapper = mount(UploadFile, { props: { modelValue: '/uploads/old.png' } })
    const input = await choose(wrapper, new File(['x'], 'big.zip'))
    expect(input.value).toBe('')
    expect(uploadAttachment).toHaveBeenCalledWith(expect.any(File), 'common')
    expect(alerts).toEqual(['文件过大'])
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    expect(wrapper.get('a').attributes('href')).toBe('/uploads/old.png')
  })

  it.each([
    ['/uploads/kb/%E9%80%80%E8%B4%A7%E8%AF%B4%E6%98%8E.pdf', '退货说明.pdf'],
    ['https://cdn.example.cn/files/', '附件'],
    ['/uploads/kb/100%.txt', '100%.txt'],
  ])('links %s as "%s", in a new window, with "移除"', async (url, text) => {
    const wrapper = mount(UploadFile, { props: { modelValue: url } })
    const link = wrapper.get('a')
    expect([link.text(), link.attributes('target'), link.attributes('rel')]).toEqual([
      text,
      '_blank',
      'noopener',
    ])
    await wrapper
      .findAll('button')
      .find((b) => b.text() === '移除')!
      .trigger('click')
    expect(wrapper.emitted('update:modelValue')).toEqual([['']])
  })

  it('shows only the button while there is no attachment', () => {
    const wrapper = mount(UploadFile)
    expect(wrapper.find('a').exists()).toBe(false)
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(['上传附件'])
  })
})
