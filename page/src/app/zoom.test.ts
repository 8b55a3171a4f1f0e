import { expect, test } from "vitest";
import { zoomFor } from "./zoom";

test.each([
  [1920, 1080, 1.5],
  [1366, 768, 1],
  [1440, 900, 1.125],
  [2560, 1440, 2],
  [1280, 800, 1],
  [1000, 600, 1],
  [3840, 800, 1.0], // the short side decides
  [1600, 2000, 1.25],
])("%i x %i gets zoom %d", (w, h, zoom) => {
  expect(zoomFor(w, h)).toBe(zoom);
});
