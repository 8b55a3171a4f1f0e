import { describe, expect, test } from "vitest";
import { pick, score, type Box, type Direction } from "./geometry";

const box = (left: number, top: number, width = 40, height = 20): Box => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

// The current control: 40 x 20 at (100, 100), centre (120, 110).
const here = box(100, 100);

describe("score", () => {
  test.each<[string, Box, Direction, number | null]>([
    ["near edge 10 px right, centre 50 px lower", box(150, 150), "right", 10 + 2 * 50],
    ["level, 200 px right", box(340, 100), "right", 200],
    ["level, 100 px right", box(240, 100), "right", 100],
    ["level, to the left", box(20, 100), "right", null],
    ["straight below, 30 px gap", box(100, 150), "down", 30],
    ["above with 20 px sideways", box(120, 40), "up", 40 + 2 * 20],
    ["centre exactly level sideways is not ahead for down", box(200, 100), "down", null],
    // overlaps by 5 px (gap -5, limit -10): allowed, gap counts as 0
    ["slight overlap", box(135, 100), "right", 0],
    // overlaps by 15 px: further than half the smaller side of the current box
    ["deep overlap", box(125, 100, 60), "right", null],
  ])("%s", (_, to, direction, want) => {
    expect(score(here, to, direction)).toBe(want);
  });
});

describe("pick", () => {
  test("the diagonal neighbour (110) beats a level one 200 px away", () => {
    expect(pick(here, [box(340, 100), box(150, 150)], "right")).toBe(1);
  });

  test("the diagonal neighbour (110) loses to a level one 100 px away", () => {
    expect(pick(here, [box(150, 150), box(240, 100)], "right")).toBe(1);
  });

  test("equal scores: the earlier one in document order wins", () => {
    expect(pick(here, [box(150, 80), box(150, 120)], "right")).toBe(0);
    expect(pick(here, [box(150, 120), box(150, 80)], "right")).toBe(0);
  });

  test("the current control itself is skipped; nothing ahead gives -1", () => {
    expect(pick(here, [here, box(20, 100)], "right", 0)).toBe(-1);
  });
});
