import { act } from "@testing-library/preact";
import { afterEach, beforeAll, expect, test } from "vitest";
import { settle } from "../../test/fake";
import { toast } from "../lib/toast";
import { mountNotices } from "./notices";

beforeAll(() => mountNotices());

afterEach(() => {
  document.querySelectorAll("dialog").forEach((d) => d.remove());
});

const layer = () => document.querySelector(".notices")!;

function dialogs(...ids: string[]) {
  for (const id of ids) {
    const d = document.createElement("dialog");
    d.id = id;
    document.body.appendChild(d);
  }
  return (id: string) => document.getElementById(id) as HTMLDialogElement;
}

test("the live region is there before the first toast; bad toasts are alerts", async () => {
  const region = document.querySelector(".toasts")!;
  expect(region.getAttribute("role")).toBe("status");
  expect(region.children).toHaveLength(0);
  act(() => {
    toast("Mod added.");
    toast("Could not copy.", true);
  });
  await settle();
  expect(document.querySelector(".toasts")).toBe(region);
  expect([...region.children].map((t) => [t.textContent, t.getAttribute("role")])).toEqual([
    ["Mod added.", null],
    ["Could not copy.", "alert"],
  ]);
});

// The document's order is a, b; the opening order decides which one is in front.
test.each([
  { opened: ["a", "b"], closed: [], host: "b" },
  { opened: ["b", "a"], closed: [], host: "a" },
  { opened: ["b", "a"], closed: ["a"], host: "b" },
  { opened: ["a", "b"], closed: ["a", "b"], host: "body" },
])("opened $opened, closed $closed: a toast goes to $host", async ({ opened, closed, host }) => {
  const dialog = dialogs("a", "b");
  for (const id of opened) dialog(id).showModal();
  await settle();
  for (const id of closed) dialog(id).close();
  toast("Saved.");
  expect(layer().parentElement).toBe(host === "body" ? document.body : dialog(host));
});
