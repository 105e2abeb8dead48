// The theme choice and a short reminder of the main single-key shortcuts.
import { useUiStore, type Theme } from '../stores/uiStore';

const SHORTCUTS: [string, string][] = [
  ['Navigate down', 'j'],
  ['Navigate up', 'k'],
  ['Toggle star', 's'],
  ['Mark as read', 'm'],
  ['Refresh', 'r'],
  ['Add feed', 'a'],
  ['Search', '/'],
  ['Toggle sidebar', 'b'],
];

export default function GeneralTab() {
  const theme = useUiStore((s) => s.theme);
  return (
    <div className="flex flex-col gap-4">
      <label className="flex flex-col gap-1">
        <span className="text-sm font-medium">Theme</span>
        <select
          value={theme}
          onChange={(event) => useUiStore.getState().setTheme(event.target.value as Theme)}
          className="w-full rounded border border-zinc-300 bg-white px-3 py-2 text-sm text-zinc-900 outline-none focus:border-blue-500 dark:border-zinc-600 dark:bg-zinc-800 dark:text-zinc-100"
        >
          <option value="light">Light</option>
          <option value="dark">Dark</option>
          <option value="system">System</option>
        </select>
      </label>
      <div>
        <h3 className="mb-2 text-sm font-medium">Keyboard Shortcuts</h3>
        <ul className="flex flex-col gap-1.5">
          {SHORTCUTS.map(([action, key]) => (
            <li key={key} className="flex items-center justify-between text-sm">
              <span className="text-zinc-600 dark:text-zinc-300">{action}</span>
              <kbd className="rounded bg-zinc-100 px-1.5 py-0.5 font-mono text-xs dark:bg-zinc-800">
                {key}
              </kbd>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
