// What a test starts ends with it: a toast's removal left pending would fire
// into the next test's toasts, or after the file's environment is gone.
import { expect, test } from "vitest";
import { toast } from "../src/lib/toast";

const pendingTimers = () => process.getActiveResourcesInfo().filter((r) => r === "Timeout").length;
let during = 0;

test("a toast waits for its removal", () => {
  const before = pendingTimers();
  toast("Saved.");
  toast("No space left.", true);
  during = pendingTimers();
  expect(during).toBe(before + 2);
});

test("which ends with the test that made it", () => {
  expect(pendingTimers()).toBe(during - 2);
});
