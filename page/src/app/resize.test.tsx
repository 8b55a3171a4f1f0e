import { afterEach, expect, test, vi } from "vitest";
import { render } from "@testing-library/preact";
import { FakeLauncher, flush } from "../../test/fake";
import { overview, profile } from "../../test/records";
import { resetNavigation } from "../nav/navigation";
import { App } from "./App";
import { startZoom } from "./zoom";

const kept = Element.prototype.scrollIntoView;
let stopZoom = () => {};

afterEach(() => {
  stopZoom();
  Element.prototype.scrollIntoView = kept;
  resetNavigation();
  vi.restoreAllMocks();
});

const lastRowButton = () => [...document.querySelectorAll<HTMLButtonElement>("main li button:not(:disabled)")].at(-1)!;
const pageButton = () => document.querySelector<HTMLElement>("nav button")!;

// A smaller window can leave the focused control past the edge of its list, or
// under the navigation that moves below a narrow window.
test.each<[string, () => HTMLElement, (focused: HTMLElement) => Element | null]>([
  ["a control in a list row: its row", lastRowButton, (el) => el.closest("li")],
  ["a control outside a list: itself", pageButton, (el) => el],
  ["nothing: nothing", () => document.body, () => null],
])("a resize brings the focus into view; %s", async (_, focus, revealed) => {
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
  const focused = focus();
  focused.focus();
  const scrolled: Element[] = [];
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this);
  };
  window.dispatchEvent(new Event("resize"));
  const want = revealed(focused);
  expect(scrolled).toEqual(want ? [want] : []);
});
