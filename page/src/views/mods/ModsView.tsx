import type { ModsProps } from "../../lib/view-props";

export function ModsView(_props: ModsProps) {
  return (
    <section class="page">
      <header class="page-head">
        <h1>Mods</h1>
      </header>
    </section>
  );
}
