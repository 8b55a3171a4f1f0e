import { act, render, screen } from "@testing-library/preact";
import { expect, test } from "vitest";
import { resetStores, store, useStore } from "./store";

test("set takes a value or an updater; watchers hear each change until they unsubscribe", () => {
  const s = store(1);
  const heard: number[] = [];
  const stop = s.subscribe((v) => heard.push(v));
  s.set(2);
  s.set((n) => n * 10);
  s.set(20); // no change, nobody is told
  stop();
  s.set(3);
  expect(heard).toEqual([2, 20]);
  expect(s.get()).toBe(3);
});

test("resetStores puts every store back to its first value and tells its watchers", () => {
  const a = store<string[]>([]);
  const b = store({ n: 0 });
  a.set(["x"]);
  b.set({ n: 5 });
  const heard: unknown[] = [];
  a.subscribe((v) => heard.push(v));
  resetStores();
  expect([a.get(), b.get()]).toEqual([[], { n: 0 }]);
  expect(heard).toEqual([[]]);
});

test("useStore draws the component again after a change", () => {
  const s = store("first");
  function Show() {
    return <p>{useStore(s)}</p>;
  }
  render(<Show />);
  expect(screen.getByText("first")).toBeTruthy();
  act(() => s.set("second"));
  expect(screen.getByText("second")).toBeTruthy();
});
