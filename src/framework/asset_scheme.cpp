// Answers to requests under the application-local scheme.
#include "framework/asset_scheme.h"

#include <webkit2/webkit2.h>

#include <string>

#include "framework/app_origin.h"

namespace quillpost::framework {

namespace {

void serve(WebKitURISchemeRequest* request, const AssetTable* assets) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  // Everything after the authority: "quillpost://localhost/a/b?q" -> "/a/b?q".
  std::string_view rest = uri.substr(uri.find("://") + 3);
  std::size_t path_at = rest.find_first_of("/?#");
  std::string_view path = path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
  std::optional<AssetResponse> asset;
  if (assets) asset = resolve_asset(*assets, path);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %.*s",
                                static_cast<int>(path.size()), path.data());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetTable> assets) {
  const std::string scheme(kAppScheme);
  auto* held = new std::shared_ptr<const AssetTable>(std::move(assets));
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        serve(request, static_cast<std::shared_ptr<const AssetTable>*>(data)->get());
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<const AssetTable>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quillpost::framework
