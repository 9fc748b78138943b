#include "gtk/script_reply.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "fw/main_thread.hpp"
#include "gtk/glib_ptr.hpp"

namespace fw::detail {
namespace {

struct reply_unref {
    void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using reply_ptr = std::unique_ptr<WebKitScriptMessageReply, reply_unref>;

// What only the main thread may touch: WebKit's reply and the JavaScript context of the message.
struct pending_answer {
    reply_ptr reply;
    gobject_ptr<JSCContext> js;

    void send(const result<std::string>& answer) const {
        if (answer) {
            auto value = gobject_ptr<JSCValue>::adopt(jsc_value_new_string(js.get(), answer->c_str()));
            webkit_script_message_reply_return_value(reply.get(), value.get());
        } else {
            webkit_script_message_reply_return_error_message(reply.get(), answer.error().message.c_str());
        }
    }
};

// Shared by every copy of the ipc::reply; the first answer takes the pending answer out.
class reply_state {
public:
    reply_state(pending_answer answer, std::string command)
        : m_answer(std::move(answer)), m_command(std::move(command)) {}
    reply_state(const reply_state&) = delete;
    reply_state& operator=(const reply_state&) = delete;

    // Dropped wherever the last copy goes, teardown included: answered from the loop.
    ~reply_state() { deliver(fail("Command " + m_command + " gave no answer"), false); }

    void answer(const result<json>& outcome) {
        if (!outcome) {
            deliver(std::unexpected(outcome.error()), true);
            return;
        }
        deliver(outcome->dump(-1, ' ', false, json::error_handler_t::replace), true);
    }

private:
    void deliver(result<std::string> text, bool may_answer_now) {
        std::optional<pending_answer> taken;
        {
            std::lock_guard guard(m_lock);
            taken.swap(m_answer);
        }
        if (!taken) return;
        // WebKit's objects live on the main thread, and so are answered and released there: at once
        // when the answer comes on it.
        if (may_answer_now && main_thread::on_main_thread()) return taken->send(text);
        main_thread::post([answer = std::move(*taken), text = std::move(text)] { answer.send(text); });
    }

    std::mutex m_lock;
    std::optional<pending_answer> m_answer;
    const std::string m_command;
};

}  // namespace

ipc::reply make_script_reply(WebKitScriptMessageReply* reply, JSCContext* js, std::string command) {
    pending_answer answer{reply_ptr(webkit_script_message_reply_ref(reply)), gobject_ptr<JSCContext>::retain(js)};
    auto state = std::make_shared<reply_state>(std::move(answer), std::move(command));
    return [state](result<json> outcome) { state->answer(outcome); };
}

void reject_script_message(WebKitScriptMessageReply* reply, const std::string& message) {
    webkit_script_message_reply_return_error_message(reply, message.c_str());
}

}  // namespace fw::detail
