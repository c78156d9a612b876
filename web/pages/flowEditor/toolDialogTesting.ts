/** Mounting and reading the flow editor's tool dialogs in component tests. */
import { flushPromises, mount } from '@vue/test-utils'
import { vi } from 'vitest'
import type { Component } from 'vue'

/** Records every alert and confirm; confirms answer `answer.value`. */
export function recordPrompts() {
  const alerts: string[] = []
  const confirms: string[] = []
  const answer = { value: true }
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  vi.spyOn(window, 'confirm').mockImplementation((text) => {
    confirms.push(String(text))
    return answer.value
  })
  return { alerts, confirms, answer }
}

/** Mounts a tool dialog for a flow and waits for what it loads on opening. */
export async function openTool(dialog: Component, flowId: number | null) {
  const wrapper = mount(dialog, { props: { flowId }, attachTo: document.body })
  await flushPromises()
  const card = () => document.querySelector<HTMLElement>('[role="dialog"]')
  const within = <E extends Element = HTMLElement>(selector: string) => [
    ...card()!.querySelectorAll<E>(selector),
  ]
  const button = (text: string, scope: ParentNode = card()!) =>
    [...scope.querySelectorAll<HTMLButtonElement>('button')].find(
      (b) => b.textContent?.trim() === text,
    )!
  const click = async (target: HTMLElement) => {
    target.click()
    await flushPromises()
  }
  const fill = async (
    field: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement,
    value: string,
  ) => {
    field.value = value
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input'))
    await flushPromises()
  }
  return { wrapper, card, within, button, click, fill }
}
