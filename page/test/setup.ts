// One page life per test: fresh storage, caches and toasts.
import { afterEach, beforeEach } from "vitest";
import { cleanup } from "@testing-library/preact";
import { dropAhead } from "../src/lib/api";
import { resetDataCaches } from "../src/lib/data";
import { resetStores } from "../src/lib/store";
import { blurWhenDisabled } from "./focus";

let stopBlurring = () => {};

beforeEach(() => {
  localStorage.clear();
  dropAhead();
  resetDataCaches();
  resetStores();
  stopBlurring = blurWhenDisabled();
});

afterEach(() => {
  stopBlurring();
  cleanup();
});
