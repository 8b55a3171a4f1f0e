import type { PlayProps } from "../../lib/view-props";

export function PlayView(_props: PlayProps) {
  return (
    <section class="page">
      <header class="page-head">
        <h1>Play</h1>
      </header>
    </section>
  );
}
