/*
 * Corvana智能客服 site widget.
 *
 * To embed the chat launcher in a web site, add before </body>:
 *
 *   <script>window.CVN_CONFIG = { tenant: '...' }</script>
 *   <script src="https://<this service's address>/widget.js" async></script>
 *
 * The launcher itself is not built yet; this script does nothing and defines no globals.
 */
;(function () {
  'use strict'
})()
