// A stand-in for the launcher behind the page's command channel: scripted
// answers per command, a record of every call, and events delivered the way
// the launcher delivers them (window.__orvexEvent with the handler number).
import { act } from "@testing-library/preact";
import { currentToasts } from "../src/lib/toast";

export type Call = { cmd: string; args: Record<string, unknown> };
/** An answer: a value, a function of the arguments (may return a promise), or a Failure. */
export type Answer = unknown | ((args: any) => unknown);

/** Makes a command fail with the launcher's error text. */
export class Failure {
  constructor(readonly text: string) {}
}

type Subscription = { event: string; handler: number; id: number };

export class FakeLauncher {
  readonly calls: Call[] = [];
  private answers = new Map<string, Answer>();
  private subs: Subscription[] = [];
  private nextSub = 1;

  constructor(answers: Record<string, Answer> = {}) {
    for (const [cmd, answer] of Object.entries(answers)) this.answers.set(cmd, answer);
    const ipc = { postMessage: (message: string) => this.receive(message) };
    (window as any).webkit = { messageHandlers: { ipc } };
  }

  /** Sets (or replaces) the answer of a command. */
  answer(cmd: string, answer: Answer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  /** Makes a command's next calls wait until the returned function is called with the answer. */
  hold(cmd: string): { release: (answer?: Answer) => Promise<void>; pending: () => number } {
    const waiting: Array<(a: Answer) => void> = [];
    this.answers.set(cmd, () => new Promise((resolve) => waiting.push(resolve)));
    return {
      release: async (answer?: Answer) => {
        const next = waiting.shift();
        if (!next) throw new Error(`no pending ${cmd} call`);
        await act(async () => {
          next(answer);
        });
      },
      pending: () => waiting.length,
    };
  }

  /** The launcher commands called, in order, without the event plumbing. */
  commands(): string[] {
    return this.calls.map((c) => c.cmd).filter((c) => !c.startsWith("plugin:event|"));
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  /** The events the page currently listens to. */
  listening(): string[] {
    return this.subs.map((s) => s.event);
  }

  /** Delivers an event to every subscription of it, as the launcher does. */
  async emit(event: string, payload: unknown = null) {
    await act(async () => {
      for (const s of this.subs.filter((s) => s.event === event)) {
        window.__orvexEvent?.(s.handler, { event, id: s.id, payload });
      }
    });
  }

  private async receive(message: string): Promise<string> {
    const call = JSON.parse(message) as Call;
    this.calls.push(call);
    if (call.cmd === "plugin:event|listen") {
      const args = call.args as { event: string; handler: number };
      const id = this.nextSub++;
      this.subs.push({ event: args.event, handler: args.handler, id });
      return JSON.stringify(id);
    }
    if (call.cmd === "plugin:event|unlisten") {
      const args = call.args as { eventId: number };
      this.subs = this.subs.filter((s) => s.id !== args.eventId);
      return "null";
    }
    if (!this.answers.has(call.cmd)) throw new Error(`Command ${call.cmd} not found`);
    const answer = this.answers.get(call.cmd);
    let value = typeof answer === "function" ? await (answer as (a: unknown) => unknown)(call.args) : answer;
    if (value instanceof Failure) throw new Error(value.text);
    return JSON.stringify(value ?? null);
  }
}

/** Lets chains of several awaits (a command, then a refresh, then a list) run to their end. */
export async function flush() {
  for (let i = 0; i < 4; i++) await settle();
}

/** The texts of the bad and of the other toasts shown now, oldest first. */
export const badToasts = () => currentToasts().filter((t) => t.bad).map((t) => t.text);
export const goodToasts = () => currentToasts().filter((t) => !t.bad).map((t) => t.text);

/** Lets pending promises and the renders they cause settle. */
export async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}
