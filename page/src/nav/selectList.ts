// The pad's list of a select's options. The web view gives script no way to
// open a select's own list, and the pad sends no keys to move inside one, so the
// pad's "confirm" on a select opens this list instead: up and down move, "confirm"
// chooses as a choice in the select itself does (its value, then "input" and
// "change"), "back" closes; the focus goes back to the select either way, or,
// when the select went away or is disabled meanwhile, where the focus keeper
// sends it. It is a modal dialog, so it shows above any dialog that holds the
// select; the keyboard and the pointer can use it too while it is open. While
// open it follows the select's options (a refresh may add or take some). Mouse
// and keyboard open the select's own list as before.

import { frontDialog } from "../lib/dialogs";
import { refocus, spotOf, type Spot } from "../lib/hooks";
import { keyOf } from "../lib/keys";

type Open = {
  /** The start of its elements' ids. */
  id: string;
  select: HTMLSelectElement;
  spot: Spot | null;
  dialog: HTMLDialogElement;
  list: HTMLElement;
  options: HTMLOptionElement[];
  items: HTMLElement[];
  at: number;
  done: boolean;
  watch: MutationObserver;
  back: (select: HTMLSelectElement) => void;
};

let open: Open | null = null;
let lists = 0;

const norm = (text: string | null | undefined) => (text ?? "").replace(/\s+/g, " ").trim();

/** The select's name as assistive technology reads it. */
export function selectName(select: HTMLSelectElement): string {
  const aria = norm(select.getAttribute("aria-label"));
  if (aria) return aria;
  const by = select.getAttribute("aria-labelledby");
  if (by) {
    const named = norm(by.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? "").join(" "));
    if (named) return named;
  }
  const label = (select.id && document.querySelector(`label[for="${CSS.escape(select.id)}"]`)) || select.closest("label");
  if (label) {
    // A label around the select holds its options' text too.
    const copy = label.cloneNode(true) as HTMLElement;
    copy.querySelectorAll("select").forEach((s) => s.remove());
    const text = norm(copy.textContent);
    if (text) return text;
  }
  return norm(select.title);
}

/** Opens the list of `select`'s options; `back` gives the select the focus back when it closes. */
export function openSelectList(select: HTMLSelectElement, back: (select: HTMLSelectElement) => void): void {
  if (open && !open.done) finish(open);
  const id = `select-list-${++lists}`;
  const name = selectName(select);
  const dialog = document.createElement("dialog");
  dialog.className = "modal select-list";
  const heading = document.createElement("h2");
  heading.id = `${id}-name`;
  heading.textContent = name;
  const list = document.createElement("ul");
  list.setAttribute("role", "listbox");
  list.tabIndex = 0;
  if (name) list.setAttribute("aria-labelledby", heading.id);
  dialog.append(heading, list);
  if (name) dialog.setAttribute("aria-label", name);
  const watch = new MutationObserver(() => fill(state, state.options[state.at] ?? null));
  const state: Open = { id, select, spot: spotOf(select), dialog, list, options: [], items: [], at: -1, done: false, watch, back };
  open = state;
  fill(state, null);
  watch.observe(select, { subtree: true, childList: true, characterData: true, attributes: true });

  list.addEventListener("keydown", (event) => onKey(state, event));
  // A press on the backdrop lands on the dialog itself: it closes the list.
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) finish(state);
  });
  // Escape closes the dialog itself; this ends the list then too.
  dialog.addEventListener("close", () => finish(state));
  document.body.append(dialog);
  dialog.showModal();
  list.focus({ preventScroll: true });
  highlight(state, state.at);
}

/**
 * Draws the select's options now, the highlight kept on `keep` while the select
 * still holds it, else on its selected option.
 */
function fill(state: Open, keep: HTMLOptionElement | null) {
  const options = [...state.select.options];
  const items = options.map((option, i) => {
    const item = document.createElement("li");
    item.id = `${state.id}-${i}`;
    item.setAttribute("role", "option");
    item.setAttribute("aria-selected", "false");
    if (option.disabled) item.setAttribute("aria-disabled", "true");
    if (option.selected) item.classList.add("chosen");
    item.textContent = norm(option.textContent);
    // The pointer only clicks: the engine sends moves of a still pointer when the
    // list scrolls under it, which would take the highlight from the pad.
    item.addEventListener("click", () => {
      if (!option.disabled) choose(state, state.options.indexOf(option));
    });
    return item;
  });
  state.list.replaceChildren(...items);
  state.options = options;
  state.items = items;
  state.at = -1;
  state.list.removeAttribute("aria-activedescendant");
  const kept = keep && !keep.disabled ? options.indexOf(keep) : -1;
  const current = options.findIndex((option) => option.selected);
  const at = kept >= 0 ? kept : current >= 0 && !options[current].disabled ? current : step(state, -1, 1);
  if (state.dialog.open) highlight(state, at);
  else state.at = at;
}

/** Closes the list without a choice: an overlay covers the page under it. */
export function closeSelectList(): void {
  if (open && !open.done) finish(open);
}

/** The pad's action while the list is in front; false when no list is open. */
export function selectListAction(action: string): boolean {
  const state = open;
  // A dialog that opened over the list (an invite's) takes the pad.
  if (!state || state.done || frontDialog() !== state.dialog) return false;
  switch (action) {
    case "up":
      highlight(state, step(state, state.at, -1));
      break;
    case "down":
      highlight(state, step(state, state.at, 1));
      break;
    case "confirm":
      choose(state, state.at);
      break;
    case "back":
      finish(state);
      break;
    // Sideways and the page switches have nothing to do in a list.
  }
  return true;
}

/** The next enabled option from `from` by `by`; `from` itself when there is none. */
function step(state: Open, from: number, by: 1 | -1): number {
  for (let i = from + by; i >= 0 && i < state.options.length; i += by) {
    if (!state.options[i].disabled) return i;
  }
  return from;
}

function highlight(state: Open, at: number): void {
  if (at < 0 || at >= state.items.length || state.options[at].disabled) return;
  if (state.at >= 0) state.items[state.at].setAttribute("aria-selected", "false");
  state.at = at;
  const item = state.items[at];
  item.setAttribute("aria-selected", "true");
  state.list.setAttribute("aria-activedescendant", item.id);
  item.scrollIntoView?.({ block: "nearest", inline: "nearest" });
}

const KEY_STEPS: Record<string, (state: Open) => number> = {
  ArrowDown: (s) => step(s, s.at, 1),
  ArrowUp: (s) => step(s, s.at, -1),
  Home: (s) => step(s, -1, 1),
  End: (s) => step(s, s.options.length, -1),
};

function onKey(state: Open, event: KeyboardEvent) {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const key = keyOf(event);
  const move = KEY_STEPS[key];
  if (move) highlight(state, move(state));
  else if (key === "Enter" || key === " ") choose(state, state.at);
  else if (key !== "Tab") return;
  // Tab stays in the list: the dialog holds nothing else.
  event.preventDefault();
  event.stopPropagation();
}

/**
 * Ends the list: it closes and goes, and the select takes the focus back; a
 * select gone or disabled meanwhile hands it on as the focus keeper does.
 */
function finish(state: Open) {
  if (state.done) return;
  state.done = true;
  state.watch.disconnect();
  if (open === state) open = null;
  if (state.dialog.open) state.dialog.close();
  state.dialog.remove();
  const { select, spot } = state;
  if (takes(select)) state.back(select);
  else if (spot) refocus(spot, select);
}

/** Whether the select can take the focus: in the page, enabled, and not under an overlay. */
function takes(select: HTMLSelectElement): boolean {
  return select.isConnected && !select.disabled && !select.closest("[inert]");
}

/** Chooses option `at`: the list closes, the select takes the focus back, and then its value changes. */
function choose(state: Open, at: number) {
  const option = state.options[at];
  finish(state);
  const { select } = state;
  // The select may have changed under the list (a refresh, a busy row, an overlay).
  if (!option || option.disabled || !takes(select)) return;
  const index = [...select.options].indexOf(option);
  if (index < 0 || option.selected) return;
  select.selectedIndex = index;
  select.dispatchEvent(new Event("input", { bubbles: true }));
  select.dispatchEvent(new Event("change", { bubbles: true }));
}
