/** Test helpers of the login pages. */
import { mount } from '@vue/test-utils'
import type { Component } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'

const Stub = { render: () => null }

/** Mounts `page` on a router that starts at `url` and knows where a sign-in may lead. */
export async function mountAt(page: Component, url: string) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      '/agent/login',
      '/agent',
      '/admin/login',
      '/admin/dashboard',
      '/admin/plan-store',
      '/admin/tickets',
      '/register',
    ].map((path) => ({ path, component: Stub })),
  })
  await router.push(url)
  const wrapper = mount(page, { global: { plugins: [router] }, attachTo: document.body })
  return { wrapper, router, here: () => router.currentRoute.value.fullPath }
}
