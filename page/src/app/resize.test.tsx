import { afterEach, expect, test, vi } from "vitest";
import { act, render } from "@testing-library/preact";
import { FakeLauncher, flush } from "../../test/fake";
import { overview, profile } from "../../test/records";
import { padAction, resetNavigation } from "../nav/navigation";
import { App } from "./App";
import { startZoom } from "./zoom";

const kept = Element.prototype.scrollIntoView;
let stopZoom = () => {};

afterEach(() => {
  padAction("back", { page: () => {}, back: () => {} }); // a pad list a test left open
  stopZoom();
  Element.prototype.scrollIntoView = kept;
  resetNavigation();
  vi.restoreAllMocks();
});

const lastRowButton = () => [...document.querySelectorAll<HTMLButtonElement>("main li button:not(:disabled)")].at(-1)!;
const pageButton = () => document.querySelector<HTMLElement>("nav button")!;
const frames = async (n: number) => {
  for (let i = 0; i < n; i++) await act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
};

async function mount() {
  new FakeLauncher({
    overview: overview({ profiles: [profile("Black"), profile("White"), profile("Mine")] }),
    rom_library: [],
    old_saves_pending: false,
    tidy_saves: [],
    take_pending_join: null,
    get_auto_update: false,
  });
  stopZoom = startZoom();
  render(<App mobile={false} search="?page=profiles" />);
  await flush();
}

function recordScrolls(): Element[] {
  const scrolled: Element[] = [];
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this);
  };
  return scrolled;
}

// A smaller window can leave the focused control past the edge of its list, or
// under the navigation that moves below a narrow window. A row taller than its
// list would show its top only: the control comes into view after its row.
test.each<[string, () => HTMLElement, (focused: HTMLElement) => Element[]]>([
  ["a control in a list row: its row, then itself", lastRowButton, (el) => [el.closest("li")!, el]],
  ["a control outside a list: itself", pageButton, (el) => [el]],
  ["nothing: nothing", () => document.body, () => []],
])("a resize brings the focus into view; %s", async (_, focus, revealed) => {
  await mount();
  const focused = focus();
  focused.focus();
  await frames(1); // the focus's own reveal
  const scrolled = recordScrolls();
  window.dispatchEvent(new Event("resize"));
  await frames(4);
  expect(scrolled).toEqual(revealed(focused));
});

// The lists fit their rows to the new room in the frames after the resize (whole
// lines, the rows drawn): a reveal at the resize itself would be undone by them.
test("a resize reveals the focus once the layout stops moving, at the control's settled place", async () => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 0, top: 0, width: 10, height: 10, x: 0, y: 0, right: 10, bottom: 10, toJSON() {},
  } as DOMRect);
  await mount();
  const focused = lastRowButton();
  focused.focus();
  await frames(1); // the focus's own reveal
  // The control moves in each of the next three frames, then stays.
  let place = 300;
  const moves = [250, 200, 180];
  vi.spyOn(focused, "getBoundingClientRect").mockImplementation(
    () => ({ left: 0, top: place, width: 10, height: 10, x: 0, y: place, right: 10, bottom: place + 10, toJSON() {} }) as DOMRect,
  );
  const seenAt: number[] = [];
  Element.prototype.scrollIntoView = function (this: Element) {
    seenAt.push(place);
  };
  window.dispatchEvent(new Event("resize"));
  for (const next of moves) {
    await frames(1);
    place = next;
  }
  await frames(4);
  expect(seenAt.length).toBeGreaterThan(0);
  expect(new Set(seenAt)).toEqual(new Set([180]));
});

test("with the pad's list of a select open, a resize brings its highlighted option into view", async () => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 0, top: 0, width: 10, height: 10, x: 0, y: 0, right: 10, bottom: 10, toJSON() {},
  } as DOMRect);
  await mount();
  const select = document.querySelector<HTMLSelectElement>('main select[aria-label="Mine version"]')!;
  select.focus();
  const actions = { page: () => {}, back: () => {} };
  padAction("confirm", actions);
  const list = document.querySelector('dialog[open] [role="listbox"]')!;
  expect(document.activeElement).toBe(list);
  await frames(1); // the focus's own reveal
  const scrolled = recordScrolls();
  window.dispatchEvent(new Event("resize"));
  await frames(4);
  const option = document.getElementById(list.getAttribute("aria-activedescendant")!)!;
  expect(option.textContent).toBe("Latest");
  expect(scrolled).toEqual([option]);
});
