/*
 * Serves the "app" URI scheme for a WebKit context from the packed page. on_app_request checks
 * each address with protocol::own_page_path and passes the still-encoded path to
 * config::assets::serve. It then wraps the returned body, status, content type and optional
 * Content-Security-Policy in a WebKit response. The Context pointer given at registration is the
 * only state the handler uses.
 */
#include "scheme.hpp"

#include "protocol.hpp"

namespace orvex::shell::scheme {

namespace {

void on_app_request(WebKitURISchemeRequest* req, gpointer data) {
    const auto* ctx = static_cast<const config::Context*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(req);
    // A null URI, another host, a port or userinfo all end in G_IO_ERROR_NOT_FOUND.
    auto path = uri ? protocol::own_page_path(uri) : std::nullopt;
    if (!path) {
        g_autoptr(GError) e =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not a page of the launcher", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(req, e);
        return;
    }

    auto r = config::assets::serve(*path, *ctx);
    // The body is copied into GBytes, so the stream does not depend on r after this function
    // returns.
    g_autoptr(GBytes) bytes = g_bytes_new(r.body.data(), r.body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) resp =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status),
                                          r.status == 200 ? "OK" : "Internal Server Error");
    webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
    // set_http_headers replaces every header, the content type included.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", r.content_type.c_str());
    // The policy header is sent only when serve supplies one.
    if (r.csp) soup_message_headers_append(h, "Content-Security-Policy", r.csp->c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_request_finish_with_response(req, resp);
}

}  // namespace

void register_app(WebKitWebContext* wc, const config::Context& ctx) {
    // The handler only reads the context through a const pointer; the callback API takes a
    // gpointer, and with no destroy notify WebKit never frees it.
    webkit_web_context_register_uri_scheme(wc, "app", on_app_request, const_cast<config::Context*>(&ctx), nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(wc);
    // Marked secure and CORS-enabled so the page can use features and requests that WebKit limits
    // to such schemes.
    webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
}

}  // namespace orvex::shell::scheme
