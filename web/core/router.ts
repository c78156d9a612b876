import { createRouter, createWebHistory, type Router, type RouterHistory } from 'vue-router'
import { isDesktop } from './boot'
import { loadContactFloat, showsContact } from './contactFloat'
import { decideNavigation } from './guard'
import { createRoutes } from './routes'
import { readRole, readToken } from './storageKeys'

export function createAppRouter(history: RouterHistory = createWebHistory()): Router {
  const router = createRouter({ history, routes: createRoutes(isDesktop) })
  router.beforeEach((to) => {
    if (showsContact(to.path)) void loadContactFloat()
  })
  router.beforeEach((to) =>
    decideNavigation(
      {
        path: to.path,
        fullPath: to.fullPath,
        requiresAuth: to.meta.auth === true,
        roles: to.meta.roles,
      },
      { token: readToken(), role: readRole() },
    ),
  )
  return router
}
