// A control disabled while it has the focus (its action under way, the game
// running) hands the focus at once to a neighbour, which gives it back once the
// control can take it again, unless the user moved it meanwhile.
import { act, fireEvent, render, screen } from "@testing-library/preact";
import { describe, expect, test } from "vitest";
import { settle } from "../../test/fake";
import { blurLater } from "../../test/focus";
import { useAction } from "./hooks";

/** A view whose controls run one action; those named in `lock` are disabled while it runs. */
function View({ lock, gate }: { lock: string[]; gate: Promise<void> }) {
  const [busy, run] = useAction();
  const b = (label: string) => (
    <button disabled={busy && lock.includes(label)} onClick={() => run(() => gate)}>
      {label}
    </button>
  );
  return (
    <>
      <nav>
        <button aria-current="true">Page</button>
      </nav>
      <section class="page">
        {b("Before")}
        <ul>
          <li>
            {b("Go a")}
            {b("More a")}
          </li>
          <li>{b("Go b")}</li>
        </ul>
        {b("After")}
      </section>
    </>
  );
}

function gate() {
  let open = () => {};
  const done = new Promise<void>((resolve) => (open = resolve));
  return { done, open };
}

const focused = () => document.activeElement?.textContent;

// (the engine takes the focus from the disabled control before the page sees the change, or after)
describe.each([["at once"], ["at its next update"]])("the engine drops the focus %s", (when) => {
  test.each<[string, string[], string]>([
    ["the row's next control", ["Go a"], "More a"],
    ["the next row's control when the whole row is busy", ["Go a", "More a"], "Go b"],
    ["the view's next control when the whole list is busy", ["Go a", "More a", "Go b"], "After"],
    ["the page's navigation button when the whole view is busy", ["Before", "Go a", "More a", "Go b", "After"], "Page"],
  ])("a busy control is stood in for by %s, and takes the focus back when its action ends", async (_, lock, holder) => {
    if (when !== "at once") blurLater();
    const action = gate();
    render(<View lock={lock} gate={action.done} />);
    const pressed = screen.getByText("Go a");
    pressed.focus();
    fireEvent.click(pressed);
    await settle();
    expect((pressed as HTMLButtonElement).disabled).toBe(true);
    expect(focused()).toBe(holder);
    await act(async () => action.open());
    await settle();
    expect(document.activeElement).toBe(pressed);
  });

  test("the user's own move during the action is kept", async () => {
    if (when !== "at once") blurLater();
    const action = gate();
    render(<View lock={["Go a"]} gate={action.done} />);
    const pressed = screen.getByText("Go a");
    pressed.focus();
    fireEvent.click(pressed);
    await settle();
    expect(focused()).toBe("More a");
    screen.getByText("Before").focus();
    await act(async () => action.open());
    await settle();
    expect(focused()).toBe("Before");
  });
});

/** Play's start button, disabled while the game runs (no action of the page's own). */
function Play({ running }: { running: boolean }) {
  return (
    <>
      <nav>
        <button aria-current="true">Play</button>
      </nav>
      <section class="page">
        <div class="window">
          <select>
            <option>Black</option>
          </select>
          <button disabled={running}>Start</button>
        </div>
      </section>
    </>
  );
}

test.each([
  ["takes the focus back when the game ends", false, "Start"],
  ["leaves it where the user moved it meanwhile", true, "Play"],
])("a control disabled while the game runs is stood in for by its neighbour, and %s", async (_, moved, last) => {
  const view = render(<Play running={false} />);
  const start = screen.getByText("Start");
  start.focus();
  view.rerender(<Play running={true} />);
  await settle();
  expect(document.activeElement).toBe(document.querySelector("select"));
  if (moved) screen.getByText("Play").focus();
  view.rerender(<Play running={false} />);
  await settle();
  expect(focused()).toBe(last);
});

/** Two controls of a row, each disabled by its own state, and one that may go away. */
function Pair({ a, b, gone = false }: { a: boolean; b: boolean; gone?: boolean }) {
  return (
    <>
      <nav>
        <button aria-current="true">Page</button>
      </nav>
      <section class="page">
        <div class="window">
          {!gone && <button disabled={a}>A</button>}
          <button disabled={b}>B</button>
        </div>
      </section>
    </>
  );
}

// The neighbour standing in is disabled in turn: the page's button holds the
// focus for it, and each control takes it back when free (or the neighbour, when
// the first control went away meanwhile).
test.each<[string, { a: boolean; b: boolean; gone?: boolean }[], string[]]>([
  ["the neighbour, then the control", [{ a: true, b: true }, { a: true, b: false }, { a: false, b: false }], ["Page", "B", "A"]],
  ["the neighbour when the control went away", [{ a: true, b: true }, { a: true, b: true, gone: true }, { a: true, b: false, gone: true }], ["Page", "Page", "B"]],
])("a neighbour standing in that is disabled in turn gives the focus back to %s", async (_, steps, want) => {
  const view = render(<Pair a={false} b={false} />);
  screen.getByText("A").focus();
  view.rerender(<Pair a={true} b={false} />);
  await settle();
  expect(focused()).toBe("B");
  const seen: (string | null | undefined)[] = [];
  for (const step of steps) {
    view.rerender(<Pair {...step} />);
    await settle();
    seen.push(focused());
  }
  expect(seen).toEqual(want);
});
