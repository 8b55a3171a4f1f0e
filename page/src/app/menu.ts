// The page's context menu: an edit menu on text fields, no menu anywhere else.
// The menu is drawn by the notice layer (notices.tsx); this is its state and
// its keyboard, pointer and placement rules.
import { errorText } from "../lib/api";
import { watchDialogs } from "../lib/dialogs";
import { keyOf } from "../lib/keys";
import { store } from "../lib/store";
import { toast } from "../lib/toast";

export type MenuEntry = { label: string; hint?: string; disabled?: boolean; action: () => unknown };
export type MenuItem = "-" | MenuEntry;

export type MenuState = {
  open: boolean;
  x: number;
  y: number;
  items: MenuItem[];
  host: HTMLDialogElement | null;
  highlight: number;
};

const CLOSED: MenuState = { open: false, x: 0, y: 0, items: [], host: null, highlight: -1 };
const MARGIN = 4;

/** The one context menu of the page. */
export const menu = store<MenuState>(CLOSED);
let returnFocus: HTMLElement | null = null;

export function menuState(): MenuState {
  return menu.get();
}

const set = (next: MenuState) => menu.set(next);

// However the menu closes (a reset included), its window listeners and its way back go.
menu.subscribe((now) => {
  if (now.open) return;
  removeClosers();
  returnFocus = null;
});

/** Drops separators at either end and doubled ones. */
export function tidyItems(items: readonly MenuItem[]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const item of items) {
    if (item === "-" && (out.length === 0 || out[out.length - 1] === "-")) continue;
    out.push(item);
  }
  while (out.length > 0 && out[out.length - 1] === "-") out.pop();
  return out;
}

const enabled = (item: MenuItem | undefined) => item !== undefined && item !== "-" && !item.disabled;

/** The next highlighted index from `index` by `step`, wrapping; unchanged when no item is enabled. */
export function stepHighlight(items: readonly MenuItem[], index: number, step: 1 | -1): number {
  const n = items.length;
  let i = index;
  for (let k = 0; k < n; k++) {
    i = (i + step + n) % n;
    if (enabled(items[i])) return i;
  }
  return index;
}

/**
 * Where the menu goes so that it stays 4 px inside the window. The pointer
 * (x, y) and the window's size are window pixels; the menu's size and the
 * place given back are page pixels, which the root's zoom enlarges on screen
 * (the engine measures boxes unzoomed but reports the pointer zoomed).
 */
export function placeMenu(x: number, y: number, width: number, height: number, winW: number, winH: number, zoom = 1) {
  return {
    left: Math.max(MARGIN, Math.min(x / zoom, winW / zoom - width - MARGIN)),
    top: Math.max(MARGIN, Math.min(y / zoom, winH / zoom - height - MARGIN)),
  };
}

/** Opens a menu at the pointer of a context-menu event. */
export function openMenu(event: MouseEvent, items: readonly MenuItem[]) {
  const list = tidyItems(items);
  if (list.length === 0) return;
  event.preventDefault();
  event.stopPropagation();
  const target = event.target instanceof Element ? event.target : null;
  returnFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  set({ open: true, x: event.clientX, y: event.clientY, items: list, host: target?.closest("dialog") ?? null, highlight: -1 });
  addClosers();
}

/** Closes the menu; `refocus` gives the focus back to where it was before. */
export function closeMenu(refocus: boolean) {
  if (!menu.get().open) return;
  const back = returnFocus;
  set(CLOSED);
  if (refocus) back?.focus({ preventScroll: true });
}

export function highlight(index: number) {
  const state = menu.get();
  if (state.open && enabled(state.items[index])) set({ ...state, highlight: index });
}

export function runItem(index: number) {
  const state = menu.get();
  const item = state.items[index];
  if (!state.open || !enabled(item)) return;
  closeMenu(true);
  try {
    Promise.resolve((item as MenuEntry).action()).catch((e) => toast(errorText(e), true));
  } catch (e) {
    toast(errorText(e), true);
  }
}

// ---------------------------------------------------------------- closing and keys

let menuElement: HTMLElement | null = null;

/** The notice layer tells where the menu is drawn, for "outside" checks. */
export function setMenuElement(el: HTMLElement | null) {
  menuElement = el;
}

const outside = (event: Event) => !(event.target instanceof Node && menuElement?.contains(event.target));
const closeIfOutside = (event: Event) => {
  if (outside(event)) closeMenu(false);
};
const closeNow = () => closeMenu(false);
let stopDialogs: (() => void) | null = null;

function addClosers() {
  removeClosers();
  // A dialog opening over the menu's field must not leave the menu taking its keys.
  stopDialogs = watchDialogs(closeNow);
  window.addEventListener("pointerdown", closeIfOutside, true);
  window.addEventListener("scroll", closeIfOutside, true);
  window.addEventListener("wheel", closeIfOutside, true);
  window.addEventListener("resize", closeNow);
  window.addEventListener("blur", closeNow);
}

function removeClosers() {
  stopDialogs?.();
  stopDialogs = null;
  window.removeEventListener("pointerdown", closeIfOutside, true);
  window.removeEventListener("scroll", closeIfOutside, true);
  window.removeEventListener("wheel", closeIfOutside, true);
  window.removeEventListener("resize", closeNow);
  window.removeEventListener("blur", closeNow);
}

const MENU_KEYS = new Set(["ArrowDown", "ArrowUp", "Home", "End", "Enter", " ", "Escape", "Tab"]);

function onMenuKey(event: KeyboardEvent) {
  const state = menu.get();
  const key = keyOf(event);
  if (!state.open || !MENU_KEYS.has(key)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const { items, highlight: at } = state;
  switch (key) {
    case "ArrowDown":
      set({ ...state, highlight: stepHighlight(items, at, 1) });
      break;
    case "ArrowUp":
      set({ ...state, highlight: stepHighlight(items, at, -1) });
      break;
    case "Home":
      set({ ...state, highlight: stepHighlight(items, -1, 1) });
      break;
    case "End":
      set({ ...state, highlight: stepHighlight(items, 0, -1) });
      break;
    case "Enter":
    case " ":
      if (at >= 0) runItem(at);
      break;
    default:
      closeMenu(true);
  }
}

// ---------------------------------------------------------------- the edit menu

const NOT_TEXT = new Set(["checkbox", "radio", "range", "button", "color"]);
type TextField = HTMLInputElement | HTMLTextAreaElement;

/** The field a context menu was asked for, when it is one that takes text. */
export function editableTarget(target: EventTarget | null): HTMLElement | null {
  if (!(target instanceof HTMLElement)) return null;
  if (target instanceof HTMLTextAreaElement) return target;
  if (target instanceof HTMLInputElement) return NOT_TEXT.has(target.type) ? null : target;
  return target.isContentEditable ? target : null;
}

const isTextField = (el: HTMLElement): el is TextField =>
  el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement;

function selectedText(el: HTMLElement): string {
  if (isTextField(el)) {
    let start: number | null = null;
    let end: number | null = null;
    try {
      start = el.selectionStart;
      end = el.selectionEnd;
    } catch {
      // Some input types have no selection positions.
    }
    return start === null || end === null ? "" : el.value.slice(start, end);
  }
  return document.getSelection()?.toString() ?? "";
}

const writable = (el: HTMLElement) => (isTextField(el) ? !el.readOnly && !el.disabled : true);

/** Replaces the selection with text the way typing would, so the page's handlers see it. */
function replaceSelection(el: HTMLElement, text: string) {
  if (isTextField(el)) {
    const start = el.selectionStart ?? el.value.length;
    const end = el.selectionEnd ?? start;
    el.setRangeText(text, start, end, "end");
    el.dispatchEvent(new Event("input", { bubbles: true }));
    return;
  }
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  range.deleteContents();
  if (text) {
    const node = document.createTextNode(text);
    range.insertNode(node);
    range.setStartAfter(node);
    range.collapse(true);
    selection.removeAllRanges();
    selection.addRange(range);
  }
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

function selectAll(el: HTMLElement) {
  if (isTextField(el)) {
    el.select();
    return;
  }
  const range = document.createRange();
  range.selectNodeContents(el);
  const selection = document.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

export function editItems(field: HTMLElement): MenuItem[] {
  const chosen = selectedText(field);
  const canWrite = writable(field);
  return [
    {
      label: "Cut",
      hint: "Ctrl+X",
      disabled: chosen === "" || !canWrite,
      action: async () => {
        try {
          await navigator.clipboard.writeText(chosen);
        } catch {
          // The text goes even when the clipboard refuses it, as a key press would.
        }
        field.focus();
        replaceSelection(field, "");
      },
    },
    {
      label: "Copy",
      hint: "Ctrl+C",
      disabled: chosen === "",
      action: async () => {
        try {
          await navigator.clipboard.writeText(chosen);
        } catch {
          toast("Could not copy.", true);
        }
      },
    },
    {
      label: "Paste",
      hint: "Ctrl+V",
      disabled: !canWrite,
      action: async () => {
        let text: string;
        try {
          text = await navigator.clipboard.readText();
        } catch {
          toast("Press Ctrl+V to paste.", true);
          return;
        }
        field.focus();
        replaceSelection(field, text);
      },
    },
    "-",
    {
      label: "Select all",
      hint: "Ctrl+A",
      action: () => {
        field.focus();
        selectAll(field);
      },
    },
  ];
}

function onContextMenu(event: MouseEvent) {
  if (event.defaultPrevented) return;
  if (menuElement && event.target instanceof Node && menuElement.contains(event.target)) {
    event.preventDefault();
    event.stopPropagation();
    return;
  }
  const field = editableTarget(event.target);
  if (field) openMenu(event, editItems(field));
  else event.preventDefault();
}

/** Installs the page-wide context-menu handler and the menu's keys (once, at module start). */
export function installContextMenu() {
  window.addEventListener("contextmenu", onContextMenu);
  // Registered before anything else on the window, so the menu's keys reach it first.
  window.addEventListener("keydown", onMenuKey, true);
}
