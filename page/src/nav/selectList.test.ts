import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent } from "@testing-library/preact";
import { padAction, resetNavigation, type NavActions } from "./navigation";
import { selectName } from "./selectList";

// happy-dom lays nothing out: every element gets a box, so every shown control is a candidate.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 0, top: 0, width: 10, height: 10, x: 0, y: 0, right: 10, bottom: 10, toJSON() {},
  } as DOMRect);
  resetNavigation();
});

afterEach(() => {
  padAction("back", actions()); // a list a failed test left open
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

const actions = (): NavActions & { log: string[] } => {
  const log: string[] = [];
  return { log, page: (step) => log.push(`page ${step}`), back: () => log.push("back") };
};

const pad = (...moves: string[]) => {
  const a = actions();
  for (const move of moves) padAction(move, a);
  return a.log;
};

/** A select of these option labels (a leading "-" disables one), its value the option marked "*". */
function mount(labels: string[], around = (select: string) => `<label>Profile ${select}</label>`) {
  const options = labels
    .map((l) => {
      const name = l.replace(/^[-*]/, "");
      return `<option value="${name.toLowerCase()}"${l.startsWith("-") ? " disabled" : ""}${l.startsWith("*") ? " selected" : ""}>${name}</option>`;
    })
    .join("");
  document.body.innerHTML = `<button id="before">before</button>${around(`<select id="s">${options}</select>`)}`;
  const select = document.getElementById("s") as HTMLSelectElement;
  const seen: string[] = [];
  for (const type of ["input", "change"]) select.addEventListener(type, () => seen.push(`${type} ${select.value}`));
  select.focus();
  return { select, seen };
}

const list = () => document.querySelector<HTMLElement>('dialog[open] [role="listbox"]');
const optionTexts = () => [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent);
const highlighted = () => {
  const box = list();
  const id = box?.getAttribute("aria-activedescendant");
  const active = id ? document.getElementById(id) : null;
  const selected = [...document.querySelectorAll('[role="option"][aria-selected="true"]')];
  // The active descendant and the one selected option are the same.
  expect(selected).toEqual(active ? [active] : []);
  return active?.textContent ?? null;
};

describe("the pad's list of a select's options", () => {
  test("confirm opens it over the page, named after the select, at the select's value", () => {
    mount(["Black", "*White", "Rowan"]);
    pad("confirm");
    const box = list()!;
    expect(box).not.toBeNull();
    expect(box.closest("dialog")!.getAttribute("aria-label")).toBe("Profile");
    expect(document.getElementById(box.getAttribute("aria-labelledby")!)!.textContent).toBe("Profile");
    expect(optionTexts()).toEqual(["Black", "White", "Rowan"]);
    expect(highlighted()).toBe("White");
    expect(document.querySelector('[role="option"].chosen')!.textContent).toBe("White");
    expect(document.activeElement).toBe(box);
  });

  test.each<[string, string[], string[], string | null, string[]]>([
    ["down and confirm choose the next option", ["*Black", "White", "Rowan"], ["down", "confirm"], "white", ["input white", "change white"]],
    ["down past the end stays on the last", ["Black", "*White", "Rowan"], ["down", "down", "down", "confirm"], "rowan", ["input rowan", "change rowan"]],
    ["up past the start stays on the first", ["Black", "*White"], ["up", "up", "confirm"], "black", ["input black", "change black"]],
    ["a disabled option is stepped over", ["*Black", "-White", "Rowan"], ["down", "confirm"], "rowan", ["input rowan", "change rowan"]],
    ["sideways and page switches do nothing in the list", ["*Black", "White"], ["left", "right", "next", "prev", "confirm"], "black", []],
    ["confirm on the select's own value changes nothing", ["Black", "*White"], ["confirm"], "white", []],
    ["back closes it unchanged", ["*Black", "White"], ["down", "back"], "black", []],
  ])("%s", (_, labels, moves, value, events) => {
    const { select, seen } = mount(labels);
    pad("confirm");
    const log = pad(...moves);
    expect(log).toEqual([]); // no page switch, no frame back
    expect(list()).toBeNull();
    expect(document.querySelector("dialog")).toBeNull();
    expect(select.value).toBe(value);
    expect(seen).toEqual(events);
    // The focus is back on the select, its ring showing.
    expect(document.activeElement).toBe(select);
    expect(select.hasAttribute("data-nav-focus")).toBe(true);
  });

  test("the view's handler runs with the focus already back on the select", () => {
    const { select } = mount(["*Black", "White"]);
    let focused: Element | null = null;
    select.addEventListener("change", () => (focused = document.activeElement));
    pad("confirm", "down", "confirm");
    expect(focused).toBe(select);
  });

  test("a select inside a dialog: back closes the list only, a second back the dialog", () => {
    const { select, seen } = mount(["*Black", "White"], (s) => `<dialog id="d"><label>Profile ${s}</label><button>Join</button></dialog>`);
    const dialog = document.getElementById("d") as HTMLDialogElement;
    dialog.showModal();
    select.focus();
    pad("confirm");
    expect(list()).not.toBeNull();
    pad("down", "back");
    expect(dialog.open).toBe(true);
    expect(document.activeElement).toBe(select);
    pad("confirm", "down", "confirm");
    expect(seen).toEqual(["input white", "change white"]);
    expect(dialog.open).toBe(true);
    pad("back");
    expect(dialog.open).toBe(false);
  });

  test("an option that went away while the list was open is not chosen", () => {
    const { select, seen } = mount(["*Black", "White"]);
    pad("confirm", "down");
    select.options[1].remove();
    pad("confirm");
    expect(list()).toBeNull();
    expect(seen).toEqual([]);
    expect(document.activeElement).toBe(select);
  });

  // The MutationObserver that follows the select reports after the current task's promises.
  const observed = () => new Promise<void>((done) => setTimeout(done, 0));

  test("while open it offers the select's options as they are now, the highlight kept on its option", async () => {
    const { select, seen } = mount(["Black", "*White", "Rowan"]);
    pad("confirm", "down");
    expect(highlighted()).toBe("Rowan");
    const made = document.createElement("option");
    made.value = "mira";
    made.textContent = "Mira";
    select.append(made);
    select.options[0].remove();
    await observed();
    expect(optionTexts()).toEqual(["White", "Rowan", "Mira"]);
    expect(highlighted()).toBe("Rowan");
    pad("down", "confirm");
    expect(select.value).toBe("mira");
    expect(seen).toEqual(["input mira", "change mira"]);
  });

  test("the highlighted option taken away moves the highlight to the select's value", async () => {
    const { select } = mount(["Black", "*White", "Rowan"]);
    pad("confirm", "down");
    select.options[2].remove();
    await observed();
    expect(optionTexts()).toEqual(["Black", "White"]);
    expect(highlighted()).toBe("White");
  });

  // The select's row went away underneath (its profile deleted), or the select is
  // busy: the focus goes where the focus keeper sends it, and nothing is set.
  const rows = (select: string) =>
    `<nav><button aria-current="true">Page</button></nav><section class="page"><ul>` +
    `<li id="r1"><button>One</button></li><li id="r2"><label>Profile ${select}</label><button>Two</button></li>` +
    `<li id="r3"><button>Three</button></li></ul></section>`;
  test.each<[string, (select: HTMLSelectElement) => void, string, string]>([
    ["back after its row went: the row now in its place", () => document.getElementById("r2")!.remove(), "back", "Three"],
    ["confirm after its row went: the row now in its place", () => document.getElementById("r2")!.remove(), "confirm", "Three"],
    ["back after the list lost every row: the page's button", () => document.querySelector("ul")!.replaceChildren(), "back", "Page"],
    ["confirm on a disabled select: its row's next control", (select) => (select.disabled = true), "confirm", "Two"],
  ])("%s", (_, change, action, focused) => {
    const { select, seen } = mount(["*Black", "White"], rows);
    pad("confirm", "down");
    change(select);
    pad(action);
    expect(list()).toBeNull();
    expect(seen).toEqual([]);
    expect(document.activeElement?.textContent).toBe(focused);
  });

  const keys = (...names: string[]) => (box: HTMLElement) => names.forEach((key) => fireEvent.keyDown(box, { key }));
  const click = (i: number) => () => fireEvent.click(document.querySelectorAll('[role="option"]')[i]);
  test.each<[string, (box: HTMLElement) => void, string, boolean]>([
    ["ArrowDown and Enter choose the next", keys("ArrowDown", "Enter"), "rowan", false],
    ["Home and space choose the first", keys("Home", " "), "black", false],
    ["End skips a disabled last option", keys("End", "Enter"), "rowan", false],
    ["a click on an option chooses it", click(0), "black", false],
    ["a click on a disabled option does nothing", click(3), "white", true],
    ["a click beside the list closes it", (box) => fireEvent.click(box.closest("dialog")!), "white", false],
  ])("keyboard and pointer: %s", (_, act, value, stillOpen) => {
    const { select } = mount(["Black", "*White", "Rowan", "-Gone"]);
    pad("confirm");
    act(list()!);
    expect(list() !== null).toBe(stillOpen);
    expect(select.value).toBe(value);
    if (!stillOpen) expect(document.activeElement).toBe(select);
  });

  test("Tab stays in the list", () => {
    mount(["*Black", "White"]);
    pad("confirm");
    const box = list()!;
    for (const init of [{ key: "Tab", code: "Tab" }, { key: "Unidentified", code: "Tab", shiftKey: true }]) {
      expect(fireEvent.keyDown(box, init)).toBe(false);
      expect(document.activeElement).toBe(box);
    }
  });
});

test.each([
  ["its aria-label", '<select id="s" aria-label="Rowan version"><option>1</option></select>', "Rowan version"],
  ["a label for it", '<label for="s">Theme</label><select id="s"><option>Follow game</option></select>', "Theme"],
  ["a label around it, without the options' text", "<label><span>Profile</span> <select id=\"s\"><option>Black</option></select></label>", "Profile"],
  ["its title when nothing else names it", '<select id="s" title="Black"><option>Black</option></select>', "Black"],
])("a select is named by %s", (_, html, name) => {
  document.body.innerHTML = html;
  expect(selectName(document.getElementById("s") as HTMLSelectElement)).toBe(name);
});
