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
      <div className="flex min-w-0 flex-1 overflow-hidden">
        <div className="flex h-full w-[380px] min-w-[380px] flex-col border-r border-zinc-200 bg-white dark:border-zinc-800 dark:bg-zinc-900">
          <ArticleToolbar />
          <ArticleList />
        </div>
        {readerOpen && <ArticleReader />}
      </div>
    </div>
  );
}
