/*
 * Fills a tenant that has no knowledge with a ready-made set of shop questions and answers, then
 * writes its quick questions, quick replies and welcome text. All of it happens inside one store
 * write, behind a single check on the knowledge count. The quick questions have to be kept in step
 * with the table of items, because they repeat questions from it.
 */
#include "chat/demo_content.hpp"

#include "chat/engine.hpp"
#include "chat/knowledge_base.hpp"
#include "quickreplies/quick_reply_store.hpp"
#include "tenancy/console_settings.hpp"
#include "tenancy/tenant_settings.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace corvana::server::chat {

namespace {

// One knowledge entry. The question field holds several phrasings of the same question, one to a
// line.
struct DemoItem {
    const char* question;
    const char* answer;
    const char* category;
};

constexpr std::array demo_items{
    DemoItem{"退货政策是什么\n怎么退货\n可以退货吗\n七天无理由退货",
             "自签收之日起 7 "
             "天内，商品未使用且包装完好即可申请无理由退货：在「我的订单」中选择订单，点击「申请售后」"
             "并填写原因，审核通过后按页面提供的地址寄回。我们收到退货后 1–3 个工作日内原路退款。",
             "售后"},
    DemoItem{"怎么换货\n可以换尺码吗\n换货流程",
             "签收后 15 "
             "天内，商品有质量问题或尺码不合适都可以换货：在「我的订单」中点击「申请售后」并选择「换货」，"
             "寄回后我们会在收到商品的 2 个工作日内发出新商品。",
             "售后"},
    DemoItem{"什么时候发货\n多久发货\n发货时间",
             "现货商品在付款后 48 小时内发货（大促期间 72 小时内），预售商品以商品页标注的时间为准。"
             "发货后您会收到带物流单号的短信。",
             "物流"},
    DemoItem{"怎么查物流\n快递单号在哪里看\n物流到哪了",
             "在「我的订单」中打开订单，点击「查看物流」即可看到快递公司、单号和最新进度；"
             "也可以把订单号发给我们，人工客服帮您查询。",
             "物流"},
    DemoItem{"运费多少\n包邮吗\n运费怎么算",
             "订单实付满 99 元包邮（新疆、西藏等偏远地区除外），不满 99 元收取 8 元运费。"
             "因质量问题产生的退换货运费由我们承担。",
             "价格"},
    DemoItem{"可以开发票吗\n怎么开发票\n发票抬头怎么填",
             "支持电子普通发票和增值税专用发票：下单时在「发票信息」中填写抬头和税号即可；已下单的订单可在订"
             "单详情中"
             "点击「申请开票」，电子发票会在 3 个工作日内发送到您的邮箱。",
             "发票"},
    DemoItem{"营业时间\n客服工作时间\n几点上班\n人工客服什么时候在",
             "智能客服 7×24 小时在线；人工客服每天 9:00–21:00 为您服务，节假日照常。", "服务"},
    DemoItem{"退款多久到账\n什么时候退款\n退款进度",
             "退款审核通过后原路退回：微信、支付宝通常 1–3 个工作日到账，银行卡 3–7 个工作日到账。"
             "您可以在「我的订单 › 售后」中查看退款进度。",
             "售后"},
    DemoItem{"怎么修改收货地址\n地址填错了\n改地址",
             "订单发货前可以在订单详情中点击「修改地址」自行修改；已经发货的订单请尽快联系人工客服，"
             "我们会尝试联系快递改派。",
             "物流"},
    DemoItem{"怎么取消订单\n不想要了\n取消订单",
             "未发货的订单可以在「我的订单」中直接点击「取消订单」，款项原路退回；已发货的订单请在签收后申请"
             "退货。",
             "订单"},
    DemoItem{"支持哪些支付方式\n可以用信用卡吗\n怎么付款",
             "支持微信支付、支付宝、银联卡和信用卡；企业采购可以选择对公转账，付款后请把转账凭证发给客服。",
             "订单"},
    DemoItem{"优惠券怎么用\n优惠券在哪领\n有优惠活动吗",
             "在商品页或「领券中心」领取优惠券，结算时系统会自动选用最优惠的一张；每笔订单限用一张店铺券，"
             "优惠券不能折现。",
             "价格"},
    DemoItem{"保修多久\n质保期多长\n坏了怎么保修",
             "商品自签收之日起享受 1 年质保（以商品页说明为准）：质保期内非人为损坏可以免费维修或更换，"
             "请在「申请售后」中选择「维修」并上传故障照片。",
             "售后"},
    DemoItem{
        "积分怎么用\n会员有什么权益\n积分兑换",
        "每消费 1 元得 1 积分，100 积分可抵 1 元，结算时勾选「使用积分」即可；会员另有生日礼券和专属客服。",
        "会员"},
};

} // namespace

bool seed_demo_content(store::Store& store, auth::TenantId tenant, std::int64_t now) {
    return store.write([&](store::Database& db) {
        // The count is taken in the same write as the inserts, so they act on the state that was
        // checked. A tenant that has since emptied its knowledge passes the check again, and then
        // its quick questions and welcome text are written anew as well.
        if (count_knowledge(db, tenant) > 0) {
            return false;
        }
        for (const auto& item : demo_items) {
            insert_knowledge(db, tenant, {item.question, item.answer, item.category, "", std::nullopt}, now);
        }
        // Each line is the first phrasing of an item above, for example 运费多少 of the shipping-cost
        // entry, so a visitor who picks one asks something the knowledge covers. Change both
        // together.
        tenancy::put_setting(db, tenant, tenancy::setting_keys::quick_questions_zh,
                             "退货政策是什么\n什么时候发货\n运费多少\n可以开发票吗", now);
        quickreplies::seed_default_quick_replies(db, tenant, now);
        tenancy::put_setting(
            db, tenant, tenancy::setting_keys::welcome_zh,
            "您好，欢迎光临演示企业！我是智能客服，退换货、物流、运费、发票等问题都可以问我。", now);
        return true;
    });
}

} // namespace corvana::server::chat
