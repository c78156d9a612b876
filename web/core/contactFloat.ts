/**
 * The operator's customer-service contact (a floating WeChat button) that the console and its
 * login page show. Only those pages load it: the router starts fetching it together with the page
 * of a navigation into the console, so that it is there when the page renders.
 */
import { defineAsyncComponent } from 'vue'

export function showsContact(path: string): boolean {
  return path.startsWith('/admin')
}

export function loadContactFloat() {
  return import('@/components/WechatFloat.vue')
}

export const ContactFloat = defineAsyncComponent(loadContactFloat)
