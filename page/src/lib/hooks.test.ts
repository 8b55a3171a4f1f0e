import { afterEach, expect, test, vi } from "vitest";
import { refocus, spotOf } from "./hooks";

afterEach(() => {
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

// The engine takes the focus from a disabled control only at its next update: a
// control whose row moved meanwhile (a list sorted anew) may still hold it.
test("a control that kept the focus while its row moved has its row, then itself, scrolled into view", () => {
  document.body.innerHTML = "<ul><li><button>Off</button></li><li><button>Next</button></li></ul>";
  const control = document.querySelector("button")!;
  control.focus();
  const spot = spotOf(control)!;
  const ul = document.querySelector("ul")!;
  ul.append(control.closest("li")!); // the row goes last
  control.focus();
  const scrolled = vi.spyOn(HTMLElement.prototype, "scrollIntoView").mockImplementation(function (this: HTMLElement) {});
  refocus(spot);
  expect(document.activeElement).toBe(control);
  // The control after its row: a row taller than its list would leave a lower line cut off.
  expect(scrolled.mock.contexts).toEqual([control.closest("li"), control]);
});
