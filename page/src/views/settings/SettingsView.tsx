import type { SettingsProps } from "../../lib/view-props";

export function SettingsView(_props: SettingsProps) {
  return (
    <section class="page">
      <header class="page-head">
        <h1>Settings</h1>
      </header>
    </section>
  );
}
