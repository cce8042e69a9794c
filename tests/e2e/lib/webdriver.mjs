// A minimal W3C WebDriver client over fetch: what the end-to-end tests need and nothing more.

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    const detail = value && typeof value === 'object' ? `${value.error}: ${value.message}` : String(value);
    super(`${method} ${path} → HTTP ${status}: ${detail}`);
    this.status = status;
    this.error = value?.error;
  }
}

/** One HTTP call to the driver; answers the `value` of its JSON body or throws WebDriverError. */
export async function request(baseUrl, method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['content-type'] = 'application/json; charset=utf-8';
    init.body = JSON.stringify(body);
  }
  const response = await fetch(baseUrl + path, init);
  const text = await response.text();
  let parsed;
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    throw new WebDriverError(method, path, response.status, text);
  }
  if (!response.ok) throw new WebDriverError(method, path, response.status, parsed.value);
  return parsed.value;
}

export class Element {
  constructor(session, id, selector) {
    this.session = session;
    this.id = id;
    this.selector = selector;
  }

  #call(method, suffix, body) {
    return this.session.call(method, `/element/${this.id}${suffix}`, body);
  }

  click() {
    return this.#call('POST', '/click', {});
  }

  text() {
    return this.#call('GET', '/text');
  }

  /** Types `text` into the element as keystrokes ("\uE007" is Enter). */
  type(text) {
    return this.#call('POST', '/value', { text });
  }

  attribute(name) {
    return this.#call('GET', `/attribute/${encodeURIComponent(name)}`);
  }

  async find(css) {
    const found = await this.#call('POST', '/element', { using: 'css selector', value: css });
    return new Element(this.session, found[ELEMENT_KEY], css);
  }

  /** The reference a script receives as a DOM element among its arguments. */
  toJSON() {
    return { [ELEMENT_KEY]: this.id };
  }
}

export class Session {
  constructor(baseUrl, id, capabilities) {
    this.baseUrl = baseUrl;
    this.id = id;
    this.capabilities = capabilities;
  }

  /** Starts the browser `binary` with `args` through the driver at `baseUrl`. */
  static async create(baseUrl, binary, args = []) {
    const value = await request(baseUrl, 'POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args },
          // Leave the program's own dialogs open when another command comes in: the tests answer
          // them through the alert endpoints, never by accident.
          unhandledPromptBehavior: 'ignore',
        },
      },
    });
    return new Session(baseUrl, value.sessionId, value.capabilities);
  }

  call(method, suffix, body) {
    return request(this.baseUrl, method, `/session/${this.id}${suffix}`, body);
  }

  async delete() {
    await request(this.baseUrl, 'DELETE', `/session/${this.id}`);
  }

  setTimeouts(timeouts) {
    return this.call('POST', '/timeouts', timeouts);
  }

  navigate(url) {
    return this.call('POST', '/url', { url });
  }

  url() {
    return this.call('GET', '/url');
  }

  title() {
    return this.call('GET', '/title');
  }

  async find(css) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: css });
    return new Element(this, found[ELEMENT_KEY], css);
  }

  async findAll(css) {
    const found = await this.call('POST', '/elements', { using: 'css selector', value: css });
    return found.map((f) => new Element(this, f[ELEMENT_KEY], css));
  }

  /** Runs `script` (a function body) synchronously in the page; answers what it returns. */
  execute(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  /** Runs `script` in the page; it answers by calling its last argument. */
  executeAsync(script, ...args) {
    return this.call('POST', '/execute/async', { script, args });
  }

  /** Presses and releases each key in turn, as a keyboard would ("\uE004" is Tab, "\uE007" Enter). */
  pressKeys(...keys) {
    const actions = keys.flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    return this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  /** Moves the mouse pointer to a point of the window's viewport. */
  movePointer(x, y) {
    const actions = [{ type: 'pointerMove', x, y, origin: 'viewport', duration: 0 }];
    return this.call('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  }

  alertText() {
    return this.call('GET', '/alert/text');
  }

  acceptAlert() {
    return this.call('POST', '/alert/accept', {});
  }

  dismissAlert() {
    return this.call('POST', '/alert/dismiss', {});
  }

  sendAlertText(text) {
    return this.call('POST', '/alert/text', { text });
  }

  /** Sizes the program's window (its web view then has this size too). */
  setWindowRect(rect) {
    return this.call('POST', '/window/rect', rect);
  }

  /** The window's contents as PNG bytes. */
  async screenshot() {
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }
}

/** `[data-testid="id"]`, with the id quoted for CSS. */
export function byTestId(id) {
  return `[data-testid="${String(id).replace(/["\\]/g, '\\$&')}"]`;
}
