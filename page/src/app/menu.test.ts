import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { fireEvent } from "@testing-library/preact";
import { settle } from "../../test/fake";
import { SHIFT_TAB, TAB } from "../../test/keys";
import { currentToasts } from "../lib/toast";
import {
  closeMenu,
  installContextMenu,
  menuState,
  placeMenu,
  stepHighlight,
  tidyItems,
  type MenuItem,
} from "./menu";
import { mountNotices } from "./notices";

beforeAll(() => {
  installContextMenu();
  mountNotices();
});

afterEach(() => {
  document.querySelectorAll("[data-test]").forEach((el) => el.remove());
  vi.restoreAllMocks();
});

function add<T extends HTMLElement>(html: string): T {
  const holder = document.createElement("div");
  holder.dataset.test = "";
  holder.innerHTML = html;
  document.body.appendChild(holder);
  return holder.firstElementChild as T;
}

/** Right-clicks an element; gives whether the page prevented the default menu. */
function rightClick(el: Element, x = 10, y = 20): boolean {
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: x, clientY: y });
  el.dispatchEvent(event);
  return event.defaultPrevented;
}

const item = (label: string, disabled = false): MenuItem => ({ label, disabled, action: () => {} });
const labels = () => [...document.querySelectorAll(".context-menu .item .label")].map((e) => e.textContent);
const disabledLabels = () =>
  [...document.querySelectorAll('.context-menu .item[aria-disabled="true"] .label')].map((e) => e.textContent);
const key = (k: string) => fireEvent.keyDown(window, { key: k });

describe("which right clicks open the edit menu", () => {
  test.each([
    ["a check box", '<input type="checkbox">'],
    ["a button", "<button>Go</button>"],
    ["plain text", "<p>words</p>"],
    ["a range", '<input type="range">'],
  ])("%s: no menu at all", async (_, html) => {
    expect(rightClick(add(html))).toBe(true);
    await settle();
    expect(menuState().open).toBe(false);
    expect(document.querySelector(".context-menu")).toBeNull();
  });

  test("an event already handled is left alone", () => {
    const field = add<HTMLInputElement>('<input type="text">');
    field.addEventListener("contextmenu", (e) => e.preventDefault());
    rightClick(field);
    expect(menuState().open).toBe(false);
  });
});

describe("the edit menu's disabled items", () => {
  test.each<[string, string, (el: HTMLElement) => void, string[]]>([
    ["text with a selection", '<input type="text" value="hello">', (el) => (el as HTMLInputElement).setSelectionRange(1, 3), []],
    ["text without a selection", '<input type="text" value="hello">', (el) => (el as HTMLInputElement).setSelectionRange(2, 2), ["Cut", "Copy"]],
    ["read-only with a selection", '<input type="text" value="hello" readonly>', (el) => (el as HTMLInputElement).setSelectionRange(0, 5), ["Cut", "Paste"]],
    ["read-only without a selection", '<textarea readonly>hello</textarea>', (el) => (el as HTMLTextAreaElement).setSelectionRange(0, 0), ["Cut", "Copy", "Paste"]],
    ["a search field", '<input type="search" value="x">', () => {}, ["Cut", "Copy"]],
  ])("%s", async (_, html, prepare, disabled) => {
    const field = add(html);
    prepare(field);
    expect(rightClick(field)).toBe(true);
    await settle();
    expect(labels()).toEqual(["Cut", "Copy", "Paste", "Select all"]);
    expect(disabledLabels()).toEqual(disabled);
    expect(document.querySelectorAll(".context-menu .separator")).toHaveLength(1);
  });
});

describe("highlight stepping", () => {
  // A disabled, B, separator, C, D disabled
  const items: MenuItem[] = [item("A", true), item("B"), "-", item("C"), item("D", true)];
  test.each<[string, number, 1 | -1, number]>([
    ["first ArrowDown", -1, 1, 1],
    ["ArrowDown skips the separator", 1, 1, 3],
    ["ArrowDown wraps past disabled items", 3, 1, 1],
    ["first ArrowUp starts from the second-to-last item", -1, -1, 3],
    ["End (from 0, up)", 0, -1, 3],
  ])("%s", (_, from, step, want) => {
    expect(stepHighlight(items, from, step)).toBe(want);
  });

  test("no enabled item: the highlight stays", () => {
    expect(stepHighlight([item("A", true), "-"], -1, 1)).toBe(-1);
  });

  test("separators at the ends and doubled ones are dropped", () => {
    expect(tidyItems(["-", item("A"), "-", "-", item("B"), "-"]).map((i) => (i === "-" ? i : i.label))).toEqual(["A", "-", "B"]);
    expect(tidyItems(["-", "-"])).toEqual([]);
  });
});

describe("placement", () => {
  test.each([
    ["room enough", 100, 50, { left: 100, top: 50 }],
    ["near the bottom-right corner", 790, 590, { left: 800 - 200 - 4, top: 600 - 120 - 4 }],
    ["left of the window", -20, -5, { left: 4, top: 4 }],
  ])("%s", (_, x, y, want) => {
    expect(placeMenu(x, y, 200, 120, 800, 600)).toEqual(want);
  });

  // A 1920 x 1080 window at zoom 1.5 is 1280 x 720 page pixels; the pointer comes in window pixels.
  test.each([
    ["at the pointer", 1260, 810, { left: 840, top: 540 }],
    ["near the bottom-right corner", 1900, 1070, { left: 1280 - 200 - 4, top: 720 - 120 - 4 }],
    ["left of the window", -30, -6, { left: 4, top: 4 }],
  ])("zoomed: %s", (_, x, y, want) => {
    expect(placeMenu(x, y, 200, 120, 1920, 1080, 1.5)).toEqual(want);
  });

  test("a menu taller than the window sticks to the top margin", () => {
    expect(placeMenu(10, 10, 200, 700, 800, 600).top).toBe(4);
  });
});

describe("keys and pointer while open", () => {
  test("the menu takes its keys before anything else sees them", async () => {
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.setSelectionRange(0, 5);
    field.focus();
    const seen: string[] = [];
    const other = (e: KeyboardEvent) => seen.push(e.key);
    window.addEventListener("keydown", other);
    rightClick(field);
    await settle();
    key("ArrowDown");
    key("Home");
    key("End");
    key("x"); // not the menu's
    window.removeEventListener("keydown", other);
    expect(seen).toEqual(["x"]);
  });

  test("ArrowDown twice then Enter runs Copy; the focus goes back to the field", async () => {
    const write = vi.spyOn(navigator.clipboard, "writeText").mockResolvedValue();
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.focus();
    field.setSelectionRange(1, 4);
    rightClick(field);
    await settle();
    expect(document.activeElement?.classList.contains("context-menu")).toBe(true);
    key("ArrowDown");
    key("ArrowDown");
    await settle();
    expect(document.querySelector(".context-menu .item.current .label")?.textContent).toBe("Copy");
    key("Enter");
    await settle();
    expect(write).toHaveBeenCalledWith("ell");
    expect(menuState().open).toBe(false);
    expect(document.activeElement).toBe(field);
  });

  test("the menu, which keeps the focus, names the highlighted item as its active descendant", async () => {
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.focus();
    rightClick(field);
    await settle();
    const menu = document.activeElement as HTMLElement;
    const active = () => {
      const id = menu.getAttribute("aria-activedescendant");
      const el = id === null ? null : document.getElementById(id);
      return id === null ? null : [el?.getAttribute("role"), el?.querySelector(".label")?.textContent];
    };
    expect(active()).toBeNull();
    key("ArrowDown");
    await settle();
    expect(active()).toEqual(["menuitem", "Paste"]);
    key("End");
    await settle();
    expect(active()).toEqual(["menuitem", "Select all"]);
    expect(document.activeElement).toBe(menu);
  });

  test("Enter with nothing highlighted does nothing; Escape closes and refocuses", async () => {
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.focus();
    rightClick(field);
    await settle();
    key("Enter");
    expect(menuState().open).toBe(true);
    key("Escape");
    expect(menuState().open).toBe(false);
    expect(document.activeElement).toBe(field);
  });

  test.each([
    ["Escape", { key: "Escape", code: "Escape" }],
    ["Tab", TAB],
    ["Shift+Tab", SHIFT_TAB],
  ])("%s closes the menu and gives the focus back to the field", async (_, init) => {
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.focus();
    rightClick(field);
    await settle();
    expect(document.activeElement).not.toBe(field);
    const event = fireEvent.keyDown(window, init);
    expect(event).toBe(false); // taken by the menu
    expect(menuState().open).toBe(false);
    expect(document.activeElement).toBe(field);
  });

  test("a pointer press outside closes the menu without moving the focus", async () => {
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.focus();
    rightClick(field);
    await settle();
    const menu = document.querySelector<HTMLElement>(".context-menu")!;
    fireEvent.pointerDown(menu);
    expect(menuState().open).toBe(true);
    fireEvent.pointerDown(document.body);
    expect(menuState().open).toBe(false);
    expect(document.activeElement).not.toBe(field);
  });

  test.each([
    ["the window loses the focus", () => window.dispatchEvent(new Event("blur"))],
    ["a dialog opens", () => add<HTMLDialogElement>("<dialog></dialog>").showModal()],
  ])("%s: the menu closes and no longer takes the keys", async (_, happen) => {
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.setSelectionRange(0, 5);
    rightClick(field);
    await settle();
    happen();
    await settle();
    expect(menuState().open).toBe(false);
    const down = new KeyboardEvent("keydown", { key: "ArrowDown", cancelable: true });
    window.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(false);
    expect(field.value).toBe("hello");
  });

  test("a right click on the menu itself is swallowed", async () => {
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    rightClick(field);
    await settle();
    const menu = document.querySelector<HTMLElement>(".context-menu")!;
    expect(rightClick(menu)).toBe(true);
    expect(menuState().open).toBe(true);
  });
});

describe("the items' actions", () => {
  test("Paste inserts at the caret and tells the page's handlers", async () => {
    vi.spyOn(navigator.clipboard, "readText").mockResolvedValue("XY");
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    const inputs = vi.fn();
    field.addEventListener("input", inputs);
    field.setSelectionRange(2, 2);
    rightClick(field);
    await settle();
    fireEvent.click(document.querySelectorAll(".context-menu .item")[2]);
    await settle();
    expect(field.value).toBe("heXYllo");
    expect(inputs).toHaveBeenCalled();
  });

  test("Cut deletes the selection even when the clipboard refuses", async () => {
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new Error("denied"));
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.setSelectionRange(0, 2);
    rightClick(field);
    await settle();
    fireEvent.click(document.querySelectorAll(".context-menu .item")[0]);
    await settle();
    expect(field.value).toBe("llo");
    expect(currentToasts()).toEqual([]);
  });

  test.each([
    ["Copy", 1, "writeText", "Could not copy."],
    ["Paste", 2, "readText", "Press Ctrl+V to paste."],
  ] as const)("%s failing shows its bad toast", async (_, index, method, text) => {
    vi.spyOn(navigator.clipboard, method).mockRejectedValue(new Error("denied"));
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.setSelectionRange(0, 5);
    rightClick(field);
    await settle();
    fireEvent.click(document.querySelectorAll(".context-menu .item")[index]);
    await settle();
    expect(currentToasts()).toEqual([{ id: 0, text, bad: true }]);
  });

  test("a disabled item does nothing on click", async () => {
    const write = vi.spyOn(navigator.clipboard, "writeText");
    const field = add<HTMLInputElement>('<input type="text" value="hello">');
    field.setSelectionRange(2, 2);
    rightClick(field);
    await settle();
    fireEvent.click(document.querySelectorAll(".context-menu .item")[1]);
    expect(menuState().open).toBe(true);
    expect(write).not.toHaveBeenCalled();
    closeMenu(false);
  });
});
