import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { loadTs } from "./load.mjs";

// A stand-in for the launcher's "ipc" message handler: records each posted
// message and answers from a table of replies per command.
function fakeLauncher(replies) {
  const sent = [];
  const ipc = {
    postMessage(message) {
      const call = JSON.parse(message);
      sent.push(call);
      const reply = replies[call.cmd];
      if (reply === undefined) return Promise.reject(new Error(`Command ${call.cmd} not found`));
      return typeof reply === "function" ? reply(call.args) : Promise.resolve(reply);
    },
  };
  globalThis.window = { webkit: { messageHandlers: { ipc } } };
  return sent;
}

let api;
beforeEach(async () => {
  fakeLauncher({});
  api = await loadTs(new URL("../src/lib/api.ts", import.meta.url));
});

test("invoke posts {cmd, args} as JSON text and parses the JSON text of the answer", async () => {
  const cases = [
    { reply: '{"repo":"Project-Dunel/orvex","tokenSet":false}', want: { repo: "Project-Dunel/orvex", tokenSet: false } },
    { reply: "null", want: null },
    { reply: '"text"', want: "text" },
    { reply: "[1,2]", want: [1, 2] },
    { reply: undefined, want: null, note: "no value at all" },
  ];
  for (const c of cases) {
    const sent = fakeLauncher({ get_settings: () => Promise.resolve(c.reply) });
    assert.deepEqual(await api.invoke("get_settings"), c.want, c.note ?? c.reply);
    assert.deepEqual(sent, [{ cmd: "get_settings", args: {} }]);
  }
  const sent = fakeLauncher({ play: "null" });
  await api.invoke("play", { name: "Black", join: null, layout: "classic" });
  assert.deepEqual(sent[0].args, { name: "Black", join: null, layout: "classic" });
});

test("a failed command rejects with the launcher's text unchanged", async () => {
  fakeLauncher({});
  await assert.rejects(api.invoke("nope"), (e) => api.errorText(e) === "Command nope not found");
});

test("invoke without the launcher's channel fails instead of hanging", async () => {
  globalThis.window = {};
  await assert.rejects(api.invoke("overview"), /command channel is missing/);
});

test("errorText", () => {
  const cases = [
    ["The name is empty.", "The name is empty."],
    [new Error("Could not save the settings: disk full"), "Could not save the settings: disk full"],
    [new TypeError("x is not a function"), "x is not a function"],
    [{ name: "UnknownError", message: "Command nope not found" }, "Command nope not found"],
    [{ reason: "no message" }, "[object Object]"],
    [42, "42"],
    [null, "null"],
    [undefined, "undefined"],
  ];
  for (const [failure, want] of cases) assert.equal(api.errorText(failure), want);
});

test("listen subscribes, delivers by handler number and stops with unlisten", async () => {
  let nextId = 7;
  const sent = fakeLauncher({
    "plugin:event|listen": () => Promise.resolve(String(nextId++)),
    "plugin:event|unlisten": "null",
  });
  const invites = [];
  const pads = [];
  const stopInvite = await api.listen("invite", (e) => invites.push(e));
  await api.listen("pad", (e) => pads.push(e.payload));

  assert.equal(typeof globalThis.window.__orvexEvent, "function");
  const [first, second] = sent;
  assert.equal(first.cmd, "plugin:event|listen");
  assert.deepEqual(first.args.target, { kind: "Any" });
  assert.equal(first.args.event, "invite");
  assert.notEqual(first.args.handler, second.args.handler);

  const deliver = globalThis.window.__orvexEvent;
  deliver(first.args.handler, { event: "invite", id: 7, payload: "ABC" });
  deliver(second.args.handler, { event: "pad", id: 8, payload: "confirm" });
  deliver(9999, { event: "invite", id: 1, payload: "not ours" });
  assert.deepEqual(invites, [{ event: "invite", id: 7, payload: "ABC" }]);
  assert.deepEqual(pads, ["confirm"]);

  await stopInvite();
  await stopInvite(); // a second stop sends nothing more
  const unlistens = sent.filter((c) => c.cmd === "plugin:event|unlisten");
  assert.deepEqual(unlistens.map((c) => c.args), [{ event: "invite", eventId: 7 }]);

  deliver(first.args.handler, { event: "invite", id: 7, payload: "late" });
  assert.equal(invites.length, 1, "no delivery after stop");
});

test("a refused subscription rejects and leaves no handler behind", async () => {
  const sent = fakeLauncher({
    "plugin:event|listen": () => Promise.reject(new Error("Command plugin:event|listen not allowed by ACL")),
  });
  const got = [];
  await assert.rejects(api.listen("invite", (e) => got.push(e)), /not allowed by ACL/);
  globalThis.window.__orvexEvent(sent[0].args.handler, { event: "invite", id: 1, payload: "x" });
  assert.deepEqual(got, []);
});

test("a throwing listener does not stop the launcher's call or other listeners", async () => {
  let id = 1;
  const sent = fakeLauncher({ "plugin:event|listen": () => Promise.resolve(String(id++)) });
  const got = [];
  const quiet = console.error;
  console.error = () => {};
  try {
    await api.listen("invite", () => {
      throw new Error("broken view");
    });
    await api.listen("invite", (e) => got.push(e.payload));
    for (const call of sent) globalThis.window.__orvexEvent(call.args.handler, { event: "invite", id: 1, payload: "ABC" });
  } finally {
    console.error = quiet;
  }
  assert.deepEqual(got, ["ABC"]);
});

test("openDialog sends the options and gives null, one path or a list", async () => {
  const options = {
    title: "Add ROMs",
    directory: false,
    multiple: true,
    filters: [{ name: "DS ROM", extensions: ["nds"] }],
  };
  const cases = [
    ["null", null],
    ['"/home/a/black.nds"', "/home/a/black.nds"],
    ['["/a.nds","/b.nds"]', ["/a.nds", "/b.nds"]],
  ];
  for (const [reply, want] of cases) {
    const sent = fakeLauncher({ "plugin:dialog|open": reply });
    assert.deepEqual(await api.openDialog(options), want);
    assert.deepEqual(sent, [{ cmd: "plugin:dialog|open", args: { options } }]);
  }
});
