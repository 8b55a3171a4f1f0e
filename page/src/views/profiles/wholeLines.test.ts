import { expect, test } from "vitest";
import { wholeLinesHeight } from "./wholeLines";

// Two rows of three lines each: ends at 40, 70, 110 and 160, 190, 230; 6 px padding below.
const ENDS = [40, 70, 110, 160, 190, 230];

test.each([
  ["everything fits", 244, 300, null],
  ["exactly fits", 244, 244, null],
  ["the last line of the second row does not", 244, 220, 196],
  ["a line end plus its padding lands on the room", 244, 116, 116],
  ["one line short of the padding", 244, 115, 76],
  ["not even the first line fits: the list keeps its height", 244, 30, null],
])("%s", (_, content, room, want) => {
  expect(wholeLinesHeight(ENDS, content, 6, room)).toBe(want);
});
