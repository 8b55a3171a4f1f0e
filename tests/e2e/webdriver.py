"""A small W3C WebDriver client over urllib, enough to drive WebKitWebDriver."""

import json
import urllib.error
import urllib.request


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{error}: {message} (HTTP {status})")
        self.error = error
        self.message = message


class Client:
    def __init__(self, base_url, timeout=60):
        self.base = base_url.rstrip("/")
        self.timeout = timeout

    def request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", "application/json; charset=utf-8")
        try:
            with urllib.request.urlopen(req, timeout=timeout or self.timeout) as resp:
                status, raw = resp.status, resp.read()
        except urllib.error.HTTPError as e:
            status, raw = e.code, e.read()
        try:
            answer = json.loads(raw.decode() or "{}")
        except ValueError:
            raise WebDriverError(status, "invalid answer", raw[:200].decode(errors="replace"))
        value = answer.get("value") if isinstance(answer, dict) else None
        if status >= 400 or (isinstance(value, dict) and "error" in value and status != 200):
            v = value if isinstance(value, dict) else {}
            raise WebDriverError(status, v.get("error", "unknown error"), v.get("message", ""))
        return value

    def status(self):
        return self.request("GET", "/status", timeout=2)

    def new_session(self, capabilities, timeout=90):
        value = self.request("POST", "/session", {"capabilities": capabilities}, timeout=timeout)
        return Session(self, value["sessionId"])


class Session:
    def __init__(self, client, session_id):
        self.client = client
        self.id = session_id

    def _path(self, tail=""):
        return f"/session/{self.id}{tail}"

    def execute(self, script, *args):
        """Runs the body of a function in the page; gives what it returns."""
        return self.client.request("POST", self._path("/execute/sync"), {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        """Runs an async body; it finishes by calling arguments[arguments.length - 1](value)."""
        return self.client.request("POST", self._path("/execute/async"), {"script": script, "args": list(args)},
                                   timeout=timeout + 10)

    def set_script_timeout(self, ms):
        self.client.request("POST", self._path("/timeouts"), {"script": ms})

    def screenshot(self):
        """The window's content as PNG bytes. WebKit takes the picture after the
        view's next paint, and a view painted on the CPU does not paint while
        nothing changes: an invisible dot changes until the picture is taken."""
        import base64
        self.execute("""
            const dot = document.createElement('div');
            dot.id = 'e2e-paint-dot';
            dot.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none';
            document.documentElement.append(dot);
            let n = 0;
            window.e2ePaintDot = setInterval(() => {
              dot.style.backgroundColor = n++ % 2 ? 'rgba(0, 0, 0, 0)' : 'rgba(255, 255, 255, 0)';
            }, 16);""")
        try:
            return base64.b64decode(self.client.request("GET", self._path("/screenshot")))
        finally:
            self.execute("clearInterval(window.e2ePaintDot); document.getElementById('e2e-paint-dot')?.remove();")

    def set_window_size(self, width, height):
        return self.client.request("POST", self._path("/window/rect"), {"width": width, "height": height})

    def window_rect(self):
        """The window's place and size: {x, y, width, height}."""
        return self.client.request("GET", self._path("/window/rect"))

    def find(self, css):
        """The first element matching a CSS selector: its WebDriver reference."""
        return self.client.request("POST", self._path("/element"), {"using": "css selector", "value": css})

    def click(self, element):
        eid = next(iter(element.values()))
        self.client.request("POST", self._path(f"/element/{eid}/click"), {})

    def send_keys(self, element, text):
        eid = next(iter(element.values()))
        self.client.request("POST", self._path(f"/element/{eid}/value"), {"text": text})

    def press_keys(self, *keys):
        """Presses and releases each key in turn on the focused element (WebDriver key codes)."""
        steps = []
        for key in keys:
            steps += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.client.request("POST", self._path("/actions"), {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})

    def active_element(self):
        """The focused element: its WebDriver reference."""
        return self.client.request("GET", self._path("/element/active"))

    def computed_label(self, element):
        """The element's accessible name as the engine computes it for assistive technology."""
        eid = next(iter(element.values()))
        return self.client.request("GET", self._path(f"/element/{eid}/computedlabel"))

    def url(self):
        return self.client.request("GET", self._path("/url"))

    def refresh(self):
        self.client.request("POST", self._path("/refresh"), {})

    def close_window(self):
        return self.client.request("DELETE", self._path("/window"))

    def delete(self):
        self.client.request("DELETE", self._path())

    def window_rect(self):
        """The window's place on the screen and its size: {x, y, width, height}."""
        return self.client.request("GET", self._path("/window/rect"))

    def clear(self, element):
        eid = next(iter(element.values()))
        self.client.request("POST", self._path(f"/element/{eid}/clear"), {})
