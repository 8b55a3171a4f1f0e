// Which control the focus moves to for a direction: the nearest one ahead,
// with sideways distance counting double so that a level neighbour beats a
// nearer diagonal one only when it is not much further away.
export type Direction = "up" | "down" | "left" | "right";
export type Box = { left: number; top: number; right: number; bottom: number };

export const VECTORS: Record<Direction, readonly [number, number]> = {
  up: [0, -1],
  down: [0, 1],
  left: [-1, 0],
  right: [1, 0],
};

/** The score of moving from `from` to `to` in a direction, or null when `to` is not ahead. */
export function score(from: Box, to: Box, direction: Direction): number | null {
  const [dx, dy] = VECTORS[direction];
  const cx = (from.left + from.right) / 2;
  const cy = (from.top + from.bottom) / 2;
  const bx = (to.left + to.right) / 2;
  const by = (to.top + to.bottom) / 2;
  if ((bx - cx) * dx + (by - cy) * dy <= 0) return null;
  const gap =
    direction === "right" ? to.left - from.right
    : direction === "left" ? from.left - to.right
    : direction === "down" ? to.top - from.bottom
    : from.top - to.bottom;
  const overlapLimit = -Math.min(from.right - from.left, from.bottom - from.top) / 2;
  if (gap < overlapLimit) return null;
  const cross = direction === "up" || direction === "down" ? Math.abs(bx - cx) : Math.abs(by - cy);
  return Math.max(gap, 0) + 2 * cross;
}

/**
 * The index of the box the focus moves to from `current`, or -1 when none lies
 * ahead. `boxes` are in document order; `skip` is the current control's own index.
 */
export function pick(current: Box, boxes: readonly Box[], direction: Direction, skip = -1): number {
  let best = -1;
  let bestScore = Infinity;
  boxes.forEach((box, i) => {
    if (i === skip) return;
    const s = score(current, box, direction);
    // Strictly smaller: on a tie the earlier one in document order stays.
    if (s !== null && s < bestScore) {
      best = i;
      bestScore = s;
    }
  });
  return best;
}
