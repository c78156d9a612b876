/*
 * Builds the server's two entry points from one Services object: the JSON routes and the WebSocket
 * upgrades. For JSON, a plain router is wrapped in a guarded one that holds the token check, the
 * audit trail and the optional access table; the domains then register on the wrapper with the
 * services they need. Upgrades do not pass through that wrapper: they are filed by path prefix and
 * handed whole to the visitor or agent channel.
 */
#include "routes.hpp"

#include "accounts/account_routes.hpp"
#include "auth/guarded_router.hpp"
#include "billing/billing_routes.hpp"
#include "bots/bot_routes.hpp"
#include "chat/chat_routes.hpp"
#include "desk/desk_routes.hpp"
#include "flows/flow_routes.hpp"
#include "health.hpp"
#include "intents/intent_routes.hpp"
#include "knowledge/knowledge_routes.hpp"
#include "llm/llm_routes.hpp"
#include "orders/order_routes.hpp"
#include "quickreplies/quick_reply_routes.hpp"
#include "sms/sms_routes.hpp"
#include "tasks/task_routes.hpp"
#include "tenancy/settings_routes.hpp"
#include "tickets/ticket_routes.hpp"
#include "transfers/transfer_routes.hpp"
#include "triggers/trigger_routes.hpp"
#include "uploads/upload_routes.hpp"
#include "voice/voice_routes.hpp"
#include "ws/agent_channel.hpp"
#include "ws/visitor_channel.hpp"

namespace corvana::server {

// `routes` lives only while the domains register and `router` leaves by value, so a handler must
// keep a reference to neither; what it needs later has to live in `services` or be held by value.
http::Router make_api_router(Services& services, auth::AccessTable* declared) {
    http::Router router;
    auth::GuardedRouter routes{
        router,
        [&accounts = services.accounts](std::string_view token) { return accounts.authenticate(token); },
        audit::AuditTrail{services.store, services.clock}, declared};
    add_health_routes(routes);
    accounts::add_account_routes(routes, services.accounts);
    billing::add_billing_routes(routes, services.billing);
    chat::add_chat_routes(routes, services.chat);
    desk::add_desk_routes(routes, services.desk);
    orders::add_order_routes(routes, services.order_platforms);
    quickreplies::add_quick_reply_routes(routes, services.quick_replies);
    tickets::add_ticket_routes(routes, services.tickets);
    uploads::add_upload_routes(routes, services.uploads, services.store, services.clock);
    voice::add_voice_routes(routes, services.speech);
    sms::add_sms_routes(routes, services.phone_verification);
    bots::add_bot_routes(routes, services.bots);
    llm::add_llm_routes(routes, services.llm);
    knowledge::add_knowledge_routes(routes, services.store, services.clock);
    knowledge::add_template_routes(routes, services.store, services.clock);
    knowledge::add_suggestion_routes(routes, services.suggestions);
    transfers::add_transfer_routes(routes, services.transfer_rules);
    intents::add_intent_routes(routes, services.intents, services.tasks);
    tasks::add_task_routes(routes, services.tasks);
    triggers::add_trigger_routes(routes, services.triggers);
    flows::add_flow_routes(routes, services.flows);
    tenancy::add_settings_routes(routes, services.store, services.clock, services.sensitive_words,
                                 services.chat);
    return router;
}

http::UpgradeRoutes make_upgrade_routes(Services& services) {
    http::UpgradeRoutes upgrades;
    // The channel is looked up through `services` at each handshake, not captured here. `upgrade`
    // is taken by value and moved on, so nothing in this function may touch it after serve() has
    // it.
    upgrades.add(std::string(ws::visitor_channel_prefix), [&services](http::Upgrade upgrade) {
        return services.visitor_channel->serve(std::move(upgrade));
    });
    upgrades.add(std::string(ws::agent_channel_prefix), [&services](http::Upgrade upgrade) {
        return services.agent_channel->serve(std::move(upgrade));
    });
    return upgrades;
}

} // namespace corvana::server
