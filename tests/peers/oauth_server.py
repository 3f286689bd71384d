#!/usr/bin/python3
"""A real OAuth 2.0 authorization server for the sign-in tests, built on Authlib's
server side (Debian's python3-authlib), over HTTPS on 127.0.0.1.

Usage: oauth_server.py TOKENS_FILE --cert PEM --key PEM [--lifetime SECONDS]
                       [--device-polls N] [--device-slow-down] [--wrong-state]
                       [--seconds SECONDS]

One public client, "tessaline-test" (no secret: PKCE instead), and one user,
"ann@example.test", who approves every request without a page:
  /authorize   the authorization code grant (PKCE S256 required); answers with the
               redirect to the client's loopback address (http://127.0.0.1:PORT/
               only); --wrong-state sends it back with another state
  /token       authorization_code, refresh_token (each refresh token used once:
               rotated, the old one revoked) and the device code grant
  /device      the device authorization endpoint; the user "enters the code" after
               N polls (--device-polls, default 1), the first answered slow_down
               with --device-slow-down
  /admin/revoke           revokes every refresh token (a user who signed out)
  /admin/forget-access    the access tokens stop being valid before they end
Access tokens live --lifetime seconds (default 3600). Every access token valid now
is in TOKENS_FILE, one "USER TOKEN EXPIRY" line each, rewritten at each change, for
the SMTP server of the test to accept (smtp_sink.py --oauth-tokens). Each request
is appended to TOKENS_FILE.log as "PATH GRANT_TYPE STATUS SECONDS" (a monotonic
clock's).

Prints the port once it listens; stops after SECONDS (default 120) or when its
standard input ends.
"""

import argparse
import http.server
import json
import os
import secrets
import ssl
import sys
import threading
import time
import urllib.parse

from authlib.oauth2.rfc6749 import AuthorizationServer, ClientMixin, grants
from authlib.oauth2.rfc6749.wrappers import OAuth2Request
from authlib.oauth2.rfc6750 import BearerTokenGenerator
from authlib.oauth2.rfc7636 import CodeChallenge
from authlib.oauth2.rfc8628 import DeviceAuthorizationEndpoint, DeviceCodeGrant, DeviceCredentialDict

import held

CLIENT_ID = "tessaline-test"
USER = "ann@example.test"


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.codes = {}
        self.access = {}      # token -> (user, expiry)
        self.refresh = {}     # token -> {"user", "scope", "revoked"}
        self.devices = {}     # device_code -> credential dict
        self.polls = {}       # device_code -> polls so far
        self.port = 0

    def publish(self):
        now = time.time()
        lines = ["%s %s %d\n" % (u, t, e) for t, (u, e) in self.access.items() if e > now]
        tmp = self.args.tokens + ".tmp"
        with open(tmp, "w") as f:
            f.writelines(lines)
        os.replace(tmp, self.args.tokens)

    def log(self, line):
        with open(self.args.tokens + ".log", "a") as f:
            f.write("%s %.2f\n" % (line, time.monotonic()))


class Client(ClientMixin):
    def get_client_id(self):
        return CLIENT_ID

    def get_default_redirect_uri(self):
        return None

    def get_allowed_scope(self, scope):
        return scope

    def check_redirect_uri(self, redirect_uri):
        # RFC 8252 7.3: any port of the loopback address.
        u = urllib.parse.urlparse(redirect_uri)
        return u.scheme == "http" and u.hostname == "127.0.0.1" and u.path == "/"

    def check_client_secret(self, client_secret):
        return False

    def check_endpoint_auth_method(self, method, endpoint):
        return method == "none"

    def check_response_type(self, response_type):
        return response_type == "code"

    def check_grant_type(self, grant_type):
        return True


class Code(dict):
    def get_redirect_uri(self):
        return self["redirect_uri"]

    def get_scope(self):
        return self["scope"]

    @property
    def code_challenge(self):
        return self["code_challenge"]

    @property
    def code_challenge_method(self):
        return self["code_challenge_method"]


class Refresh(dict):
    def check_client(self, client):
        return True

    def get_scope(self):
        return self["scope"]

    def get_expires_in(self):
        return self["lifetime"]

    def is_revoked(self):
        return self["revoked"]

    def is_expired(self):
        return False


class CodeGrant(grants.AuthorizationCodeGrant):
    TOKEN_ENDPOINT_AUTH_METHODS = ["none"]

    def save_authorization_code(self, code, request):
        self.server.state.codes[code] = Code(
            redirect_uri=request.redirect_uri, scope=request.scope or "", user=USER,
            code_challenge=request.data.get("code_challenge"),
            code_challenge_method=request.data.get("code_challenge_method"))

    def query_authorization_code(self, code, client):
        return self.server.state.codes.get(code)

    def delete_authorization_code(self, authorization_code):
        codes = self.server.state.codes
        for k in [k for k, v in codes.items() if v is authorization_code]:
            del codes[k]

    def authenticate_user(self, authorization_code):
        return authorization_code["user"]


class RefreshGrant(grants.RefreshTokenGrant):
    TOKEN_ENDPOINT_AUTH_METHODS = ["none"]
    INCLUDE_NEW_REFRESH_TOKEN = True

    def authenticate_refresh_token(self, refresh_token):
        token = self.server.state.refresh.get(refresh_token)
        return token if token and not token["revoked"] else None

    def authenticate_user(self, credential):
        return credential["user"]

    def revoke_old_credential(self, credential):
        credential["revoked"] = True


class DeviceGrant(DeviceCodeGrant):
    TOKEN_ENDPOINT_AUTH_METHODS = ["none"]

    def query_device_credential(self, device_code):
        return self.server.state.devices.get(device_code)

    def query_user_grant(self, user_code):
        state = self.server.state
        for code, cred in state.devices.items():
            if cred["user_code"] == user_code:
                return (USER, True) if state.polls.get(code, 0) > state.args.device_polls else None
        return None

    def should_slow_down(self, credential):
        state = self.server.state
        code = credential["device_code"]
        state.polls[code] = state.polls.get(code, 0) + 1
        return state.args.device_slow_down and state.polls[code] == 1


class DeviceEndpoint(DeviceAuthorizationEndpoint):
    CLIENT_AUTH_METHODS = ["none"]
    INTERVAL = 1

    def get_verification_uri(self):
        return "https://127.0.0.1:%d/activate" % self.server.state.port

    def save_device_credential(self, client_id, scope, data):
        cred = DeviceCredentialDict(client_id=client_id, scope=scope, **data)
        cred["expires_at"] = int(time.time()) + data["expires_in"]
        self.server.state.devices[data["device_code"]] = cred


class Server(AuthorizationServer):
    def __init__(self, state):
        super().__init__()
        self.state = state
        self.register_token_generator("default", BearerTokenGenerator(
            access_token_generator=lambda **kw: "at-" + secrets.token_urlsafe(24),
            refresh_token_generator=lambda **kw: "rt-" + secrets.token_urlsafe(24),
            expires_generator=lambda client, grant_type: state.args.lifetime))
        self.register_grant(CodeGrant, [CodeChallenge(required=True)])
        self.register_grant(RefreshGrant)
        self.register_grant(DeviceGrant)
        self.register_endpoint(DeviceEndpoint)

    def query_client(self, client_id):
        return Client() if client_id == CLIENT_ID else None

    def save_token(self, token, request):
        user = request.user or USER
        self.state.access[token["access_token"]] = (user, time.time() + token["expires_in"])
        if "refresh_token" in token:
            self.state.refresh[token["refresh_token"]] = Refresh(user=user, scope=token.get("scope", ""),
                                                                 revoked=False, lifetime=self.state.args.lifetime)
        self.state.publish()

    def send_signal(self, name, *args, **kwargs):
        pass

    def create_oauth2_request(self, request):
        return request

    def create_json_request(self, request):
        return request

    def handle_response(self, status, body, headers):
        return status, body, headers


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _answer(self, status, body, headers):
        headers = dict(headers or [])
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            headers.setdefault("Content-Type", "application/json")
        data = (body or "").encode()
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def _request(self, body=None):
        uri = "https://127.0.0.1:%d%s" % (self.server.state.port, self.path)
        return OAuth2Request(self.command, uri, body, dict(self.headers))

    def do_GET(self):
        state = self.server.state
        path = urllib.parse.urlparse(self.path).path
        with state.lock:
            if path == "/authorize":
                status, body, headers = self.server.oauth.create_authorization_response(self._request(), USER)
                if state.args.wrong_state and status == 302:
                    headers = [(k, v.replace("state=", "state=not-") if k == "Location" else v) for k, v in headers]
                state.log("/authorize - %d" % status)
                return self._answer(status, body, headers)
            if path == "/admin/revoke":
                for t in state.refresh.values():
                    t["revoked"] = True
                return self._answer(200, "revoked", [])
            if path == "/admin/forget-access":
                state.access.clear()
                state.publish()
                return self._answer(200, "forgotten", [])
        self._answer(404, "not here", [])

    def do_POST(self):
        state = self.server.state
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
        path = urllib.parse.urlparse(self.path).path
        with state.lock:
            request = self._request(form)
            if path == "/token":
                status, body, headers = self.server.oauth.create_token_response(request)
            elif path == "/device":
                status, body, headers = self.server.oauth.create_endpoint_response("device_authorization", request)
            else:
                status, body, headers = 404, {"error": "not_found"}, []
            state.log("%s %s %d" % (path, form.get("grant_type", "-"), status))
        self._answer(status, body, headers)


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tokens")
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--lifetime", type=int, default=3600)
    parser.add_argument("--device-polls", type=int, default=1)
    parser.add_argument("--device-slow-down", action="store_true")
    parser.add_argument("--wrong-state", action="store_true")
    args = parser.parse_args()

    state = State(args)
    state.publish()
    httpd = TlsServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    httpd.state = state
    httpd.oauth = Server(state)
    state.port = httpd.server_address[1]
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    print(state.port, flush=True)
    held.wait_for_stdin_or(args.seconds)
    httpd.shutdown()


if __name__ == "__main__":
    sys.exit(main())
