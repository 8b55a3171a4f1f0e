// One page life per test: fresh storage, caches and toasts. Nothing a test
// started may run after it: a toast's removal firing once the test file's
// environment is gone would draw into a document that no longer exists.
import { afterAll, afterEach, beforeEach } from "vitest";
import { cleanup } from "@testing-library/preact";
import { dropAhead } from "../src/lib/api";
import { forgetStandIn } from "../src/lib/hooks";
import { resetDataCaches } from "../src/lib/data";
import { resetStores } from "../src/lib/store";
import { endToastRemovals } from "../src/lib/toast";
import { unmountNotices } from "../src/app/notices";
import { blurWhenDisabled, dialogFocusSteps } from "./focus";

let stopBlurring = () => {};
let stopDialogFocus = () => {};

beforeEach(() => {
  localStorage.clear();
  dropAhead();
  resetDataCaches();
  resetStores();
  forgetStandIn();
  stopBlurring = blurWhenDisabled();
  stopDialogFocus = dialogFocusSteps();
});

afterEach(() => {
  stopBlurring();
  stopDialogFocus();
  cleanup();
  endToastRemovals();
});

// The notice layer a file mounted follows the stores; late work of the file's last test would reach it.
afterAll(() => unmountNotices());
