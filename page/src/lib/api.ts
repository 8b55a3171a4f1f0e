// The page's way to the launcher: commands, events and the native open dialog.
//
// Transport: the web view's script message handler "ipc", registered with a
// reply. A call posts the JSON text {cmd, args}; the reply is the JSON text of
// the result, and a failed command rejects with an Error carrying the
// launcher's text unchanged. Events come back as calls of
// window.__orvexEvent(handler, {event, id, payload}) made by the launcher.

import type { AnswerOf, ArgsOf, CommandName } from "./commands";

export type EventRecord<T = unknown> = {
  event: string;
  id: number;
  payload: T;
};

type Handler = (event: EventRecord<any>) => void;

type IpcHandler = { postMessage(message: string): Promise<unknown> };

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
    __orvexEvent?: (handler: number, event: EventRecord) => void;
    /** Answers the boot script asked before the module loaded, by message text. */
    __orvexAhead?: Record<string, Promise<unknown>>;
  }
}

function channel(): IpcHandler {
  const ipc = window.webkit?.messageHandlers?.ipc;
  if (!ipc) throw new Error("The launcher's command channel is missing.");
  return ipc;
}

/** A command's arguments: optional only when it takes none. */
type ArgsParam<C extends CommandName> = Record<string, never> extends ArgsOf<C> ? [args?: ArgsOf<C>] : [args: ArgsOf<C>];

/** The boot script's answer to this very message, taken once, or a new call. */
function send(message: string): Promise<unknown> {
  const ahead = window.__orvexAhead;
  const held = ahead?.[message];
  if (!ahead || !held) return channel().postMessage(message);
  delete ahead[message];
  return held;
}

/** Forgets the boot script's answers no call took: a later call must ask afresh. */
export function dropAhead() {
  delete window.__orvexAhead;
}

/** Sends a launcher (or shell) command; resolves with its JSON result. */
export async function invoke<C extends CommandName>(cmd: C, ...[args = {}]: ArgsParam<C>): Promise<AnswerOf<C>> {
  const reply = await send(JSON.stringify({ cmd, args }));
  // No value comes back as null; anything but text was never JSON-encoded.
  if (reply === undefined || reply === null) return null as AnswerOf<C>;
  if (typeof reply !== "string") return reply as AnswerOf<C>;
  return JSON.parse(reply) as AnswerOf<C>;
}

/** The text to show for any failure: texts unchanged, errors by their message. */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  // The web view rejects a failed command with a DOMException, whose realm may
  // not share this page's Error.
  if (typeof failure === "object" && failure !== null && typeof (failure as Error).message === "string") {
    return (failure as Error).message;
  }
  return String(failure);
}

// Handler number -> callback. The launcher only knows the numbers.
const handlers = new Map<number, Handler>();
let nextHandler = 1;

function deliver(handler: number, event: EventRecord) {
  const callback = handlers.get(handler);
  if (!callback) return; // stopped, or not ours
  try {
    callback(event);
  } catch (e) {
    // One broken listener must not keep the launcher's call from returning.
    console.error(e);
  }
}

/** Installs the launcher's event entry point; runs before the first subscription. */
export function installEventHook() {
  window.__orvexEvent = deliver;
}

export type Stop = () => Promise<void>;

/** Subscribes to a launcher event; resolves with the function that ends it. */
export async function listen<T = unknown>(event: string, handler: (event: EventRecord<T>) => void): Promise<Stop> {
  if (window.__orvexEvent !== deliver) installEventHook();
  const number = nextHandler++;
  handlers.set(number, handler as Handler);
  let eventId: number;
  try {
    eventId = await invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: number,
    });
  } catch (e) {
    handlers.delete(number);
    throw e;
  }
  let stopped = false;
  return async () => {
    if (stopped) return;
    stopped = true;
    handlers.delete(number);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

/**
 * A channel for one command's progress messages: pass `id` as the command's
 * channel argument; the launcher delivers each message through the same entry
 * point as events, addressed to that number. `close` ends it.
 */
export function openChannel<T = unknown>(onMessage: (message: T) => void): { id: number; close: () => void } {
  if (window.__orvexEvent !== deliver) installEventHook();
  const id = nextHandler++;
  handlers.set(id, onMessage as unknown as Handler);
  return { id, close: () => void handlers.delete(id) };
}

export type DialogFilter = { name: string; extensions: string[] };

/** `directory` and `filters` may be left out: the shell then offers files, unfiltered. */
export type DialogOptions = {
  title: string;
  directory?: boolean;
  multiple: boolean;
  filters?: DialogFilter[];
};

/** The native open dialog: null when cancelled, else one path or (multiple) a list. */
export function openDialog(options: DialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options: DialogOptions & { multiple: false }): Promise<string | null>;
export function openDialog(options: DialogOptions): Promise<string | string[] | null>;
export async function openDialog(options: DialogOptions): Promise<string | string[] | null> {
  const picked = await invoke("plugin:dialog|open", { options });
  return picked ?? null;
}
