// The three panes of the window: sidebar, entry column and reader.
import { useEntryStore } from '../stores/entryStore';
import { useUiStore } from '../stores/uiStore';
import ArticleList from './ArticleList';
import ArticleReader from './ArticleReader';
import ArticleToolbar from './ArticleToolbar';
import Sidebar from './Sidebar';

export default function MainLayout() {
  const sidebarCollapsed = useUiStore((s) => s.sidebarCollapsed);
  const readerOpen = useEntryStore((s) => s.selectedEntryId !== null);
  return (
    <div className="flex h-full overflow-hidden">
      {!sidebarCollapsed && <Sidebar />}
      {/* The entry column is 380 px while that leaves the reader 380 px too; in a narrower window
          it gives way down to 280 px, so the reader keeps a readable line. */}
      <div className="@container flex min-w-0 flex-1 overflow-hidden">
        <div className="flex h-full w-[clamp(280px,100cqw_-_380px,380px)] shrink-0 flex-col border-r border-zinc-200 bg-white dark:border-zinc-800 dark:bg-zinc-900">
          <ArticleToolbar />
          <ArticleList />
        </div>
        {readerOpen && <ArticleReader />}
      </div>
    </div>
  );
}
