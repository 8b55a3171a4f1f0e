import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent } from "@testing-library/preact";
import { FakeLauncher, settle } from "../../test/fake";
import { candidates, moveFocus, padAction, press, resetNavigation, startNavigation, type NavActions } from "./navigation";

// happy-dom lays nothing out: each element's box comes from data-box="left,top,width,height".
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const [left, top, width, height] = (this.dataset.box ?? "0,0,0,0").split(",").map(Number);
    return { left, top, width, height, x: left, y: top, right: left + width, bottom: top + height, toJSON() {} } as DOMRect;
  });
  resetNavigation();
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

function page(html: string) {
  document.body.innerHTML = html;
}

const id = () => {
  const el = document.activeElement as HTMLElement | null;
  return el && el !== document.body ? el.id : null;
};
const actions = (): NavActions & { log: string[] } => {
  const log: string[] = [];
  return { log, page: (step) => log.push(`page ${step}`), back: () => log.push("back") };
};

describe("candidates", () => {
  test("leave out disabled, inert, hidden, unlaid and closed-dialog controls", () => {
    page(`
      <button id="a" data-box="0,0,10,10">a</button>
      <button id="off" disabled data-box="0,20,10,10">off</button>
      <div inert><button id="inert" data-box="0,40,10,10">i</button></div>
      <button id="none" data-box="0,60,0,10">zero width</button>
      <button id="hidden" style="visibility: hidden" data-box="0,80,10,10">h</button>
      <dialog><button id="in-dialog" data-box="0,100,10,10">d</button></dialog>
      <span tabindex="-1" id="minus" data-box="0,120,10,10"></span>
      <span tabindex="0" id="zero" data-box="0,140,10,10"></span>
      <input id="field" data-box="0,160,10,10">`);
    expect(candidates().map((el) => el.id)).toEqual(["a", "zero", "field"]);
  });

  test("with dialogs open, only the last open one counts", () => {
    page(`
      <button id="page" data-box="0,0,10,10">p</button>
      <dialog id="one"><button id="b1" data-box="0,20,10,10">1</button></dialog>
      <dialog id="two"><button id="b2" data-box="0,40,10,10">2</button><button id="b3" data-box="20,40,10,10">3</button></dialog>`);
    (document.getElementById("one") as HTMLDialogElement).showModal();
    (document.getElementById("two") as HTMLDialogElement).showModal();
    expect(candidates().map((el) => el.id)).toEqual(["b2", "b3"]);
  });
});

describe("moving the focus", () => {
  const grid = `
    <button id="nav" data-box="0,0,40,20">nav</button>
    <button id="left" data-box="100,100,40,20">left</button>
    <button id="diag" data-box="150,150,40,20">diag</button>
    <button id="far" data-box="340,100,40,20">far</button>`;

  test("with nothing focused the first candidate takes the focus", () => {
    page(grid);
    moveFocus("right");
    expect(id()).toBe("nav");
    expect(document.activeElement?.hasAttribute("data-nav-focus")).toBe(true);
  });

  test("by the scores: 110 beats 200", () => {
    page(grid);
    document.getElementById("left")!.focus();
    moveFocus("right");
    expect(id()).toBe("diag");
  });

  test("nothing ahead: the focus stays", () => {
    page(grid);
    document.getElementById("far")!.focus();
    moveFocus("right");
    expect(id()).toBe("far");
  });
});

describe("pressing", () => {
  test.each([
    ["a check box toggles", '<input id="c" type="checkbox" data-box="0,0,10,10">', (el: HTMLElement) => (el as HTMLInputElement).checked, true],
    ["a text field only keeps the focus", '<input id="c" value="x" data-box="0,0,10,10">', (el: HTMLElement) => (el as HTMLInputElement).value, "x"],
  ])("%s", (_, html, read, want) => {
    page(html);
    const el = document.getElementById("c")!;
    el.focus();
    press();
    expect(read(el)).toBe(want);
    expect(id()).toBe("c");
  });

  test("a button is clicked", () => {
    page('<button id="b" data-box="0,0,10,10">b</button>');
    const click = vi.fn();
    document.getElementById("b")!.addEventListener("click", click);
    document.getElementById("b")!.focus();
    press();
    expect(click).toHaveBeenCalledTimes(1);
  });

  test("with no candidate focused, the first one takes the focus and nothing is clicked", () => {
    page('<button id="b" data-box="0,0,10,10">b</button>');
    const click = vi.fn();
    document.getElementById("b")!.addEventListener("click", click);
    press();
    expect(id()).toBe("b");
    expect(click).not.toHaveBeenCalled();
  });
});

describe("pad actions", () => {
  const withDialog = `
    <button id="page" data-box="0,0,10,10">p</button>
    <dialog id="d"><button id="ok" data-box="0,20,10,10">ok</button></dialog>`;

  test.each([
    ["prev", ["page -1"]],
    ["next", ["page 1"]],
    ["back", ["back"]],
  ])("%s without a dialog", (action, log) => {
    page(withDialog);
    const a = actions();
    padAction(action, a);
    expect(a.log).toEqual(log);
  });

  test("with a dialog open: prev and next do nothing, back closes it, a second back goes home", () => {
    page(withDialog);
    const dialog = document.getElementById("d") as HTMLDialogElement;
    dialog.showModal();
    const a = actions();
    padAction("prev", a);
    padAction("next", a);
    padAction("down", a);
    expect(id()).toBe("ok");
    padAction("back", a);
    expect(dialog.open).toBe(false);
    expect(a.log).toEqual([]);
    padAction("back", a);
    expect(a.log).toEqual(["back"]);
  });

  test("while another window is active nothing moves, yet keys are suppressed for 400 ms", () => {
    vi.useFakeTimers({ toFake: ["performance", "setTimeout"] });
    page('<button id="a" data-box="0,0,10,10">a</button><button id="b" data-box="0,30,10,10">b</button>');
    const stop = startNavigation(actions());
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    const a = actions();
    padAction("down", a);
    expect(id()).toBe(null);

    const entered = vi.fn();
    document.getElementById("a")!.addEventListener("keydown", entered);
    fireEvent.keyDown(window, { key: "ArrowDown" });
    fireEvent.keyDown(document.getElementById("a")!, { key: "Enter" });
    expect(id()).toBe(null);
    expect(entered).not.toHaveBeenCalled();

    vi.advanceTimersByTime(400);
    fireEvent.keyDown(window, { key: "ArrowDown" });
    fireEvent.keyDown(document.getElementById("a")!, { key: "Enter" });
    expect(id()).toBe("a");
    expect(entered).toHaveBeenCalledTimes(1);
    stop();
  });
});

describe("arrow keys", () => {
  const form = `
    <button id="top" data-box="0,0,40,20">top</button>
    <input id="text" data-box="0,40,40,20">
    <input id="check" type="checkbox" data-box="60,40,20,20">
    <button id="side" data-box="120,40,40,20">side</button>
    <textarea id="area" data-box="0,80,40,40"></textarea>
    <button id="bottom" data-box="0,140,40,20">bottom</button>`;

  test.each<[string, string, Record<string, boolean>, string, boolean]>([
    ["down leaves a text field", "ArrowDown", {}, "text", true],
    ["right stays inside a text field", "ArrowRight", {}, "text", false],
    ["right leaves a check box", "ArrowRight", {}, "check", true],
    ["a text area keeps every arrow", "ArrowDown", {}, "area", false],
    ["with Ctrl held the key is left alone", "ArrowDown", { ctrlKey: true }, "top", false],
    ["with Alt held the key is left alone", "ArrowDown", { altKey: true }, "top", false],
  ])("%s", (_, key, mods, from, moves) => {
    page(form);
    const stop = startNavigation(actions());
    const el = document.getElementById(from)!;
    el.focus();
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
    el.dispatchEvent(event);
    expect(id() !== from).toBe(moves);
    expect(event.defaultPrevented).toBe(moves);
    stop();
  });
});

test("startNavigation follows the pad event and its stop ends both", async () => {
  const fake = new FakeLauncher();
  page('<button id="a" data-box="0,0,10,10">a</button>');
  const a = actions();
  const stop = startNavigation(a);
  await settle();
  expect(fake.listening()).toEqual(["pad"]);
  await fake.emit("pad", "next");
  expect(a.log).toEqual(["page 1"]);
  stop();
  await settle();
  expect(fake.listening()).toEqual([]);
  resetNavigation();
  fireEvent.keyDown(window, { key: "ArrowDown" });
  expect(id()).toBe(null);
});
