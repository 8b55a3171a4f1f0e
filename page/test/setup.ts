// One page life per test: fresh storage, caches and toasts.
import { afterEach, beforeEach } from "vitest";
import { cleanup } from "@testing-library/preact";
import { resetDataCaches } from "../src/lib/data";
import { resetToasts } from "../src/lib/toast";
import { resetUpdate } from "../src/update/update";

beforeEach(() => {
  localStorage.clear();
  resetDataCaches();
  resetToasts();
  resetUpdate();
});

afterEach(() => {
  cleanup();
});
