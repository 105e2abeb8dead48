// The bar above the entry list: search, "Mark all as read", the view modes, and the button that
// brings back a collapsed sidebar.
import { CheckCheck, LayoutGrid, List, LoaderCircle, PanelLeft, Search, TextAlignStart } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import { markShownRead } from '../stores/entryActions';
import { useEntryStore } from '../stores/entryStore';
import { useUiStore, type ViewMode } from '../stores/uiStore';

const MODES: { mode: ViewMode; title: string; Icon: typeof List }[] = [
  { mode: 'cards', title: 'Card view', Icon: LayoutGrid },
  { mode: 'list', title: 'List view', Icon: List },
  { mode: 'compact', title: 'Compact view', Icon: TextAlignStart },
];

export default function ArticleToolbar() {
  const loading = useEntryStore((s) => s.loading);
  const { viewMode, searchQuery, sidebarCollapsed } = useUiStore(
    useShallow((s) => ({
      viewMode: s.viewMode,
      searchQuery: s.searchQuery,
      sidebarCollapsed: s.sidebarCollapsed,
    })),
  );
  const searching = loading && searchQuery !== '';

  return (
    <div className="flex items-center gap-2 border-b border-zinc-200 bg-white px-3 py-2 dark:border-zinc-800 dark:bg-zinc-900">
      {sidebarCollapsed && (
        <button
          type="button"
          aria-label="Show sidebar"
          className="rounded p-1 text-zinc-500 hover:bg-zinc-100 dark:text-zinc-400 dark:hover:bg-zinc-800"
          onClick={() => useUiStore.getState().toggleSidebar()}
        >
          <PanelLeft size={16} />
        </button>
      )}
      <form
        className="relative min-w-0 flex-1"
        onSubmit={(event) => {
          event.preventDefault();
          useEntryStore
            .getState()
            .loadEntries(true)
            .catch((error) => console.error(error));
        }}
      >
        {searching ? (
          <LoaderCircle
            size={14}
            className="pointer-events-none absolute top-1/2 left-2 -translate-y-1/2 animate-spin text-zinc-400"
          />
        ) : (
          <Search
            size={14}
            className="pointer-events-none absolute top-1/2 left-2 -translate-y-1/2 text-zinc-400"
          />
        )}
        <input
          type="text"
          placeholder="Search..."
          value={searchQuery}
          onChange={(event) => useUiStore.getState().setSearchQuery(event.target.value)}
          className="w-full rounded border border-transparent bg-zinc-100 py-1.5 pr-2 pl-7 text-sm outline-none placeholder:text-zinc-400 focus:border-zinc-300 dark:bg-zinc-800 dark:focus:border-zinc-600"
        />
      </form>
      <button
        type="button"
        title="Mark all as read"
        className="rounded p-1 text-zinc-500 hover:bg-zinc-100 hover:text-zinc-800 dark:text-zinc-400 dark:hover:bg-zinc-800 dark:hover:text-zinc-100"
        onClick={() => void markShownRead().catch((error) => console.error(error))}
      >
        <CheckCheck size={16} />
      </button>
      <div className="flex items-center rounded bg-zinc-100 p-0.5 dark:bg-zinc-800">
        {MODES.map(({ mode, title, Icon }) => (
          <button
            key={mode}
            type="button"
            title={title}
            aria-pressed={viewMode === mode}
            className={`rounded p-1 ${
              viewMode === mode
                ? 'bg-white text-zinc-900 shadow-sm dark:bg-zinc-700 dark:text-zinc-100'
                : 'text-zinc-400 hover:text-zinc-700 dark:text-zinc-500 dark:hover:text-zinc-300'
            }`}
            onClick={() => useUiStore.getState().setViewMode(mode)}
          >
            <Icon size={14} />
          </button>
        ))}
      </div>
    </div>
  );
}
