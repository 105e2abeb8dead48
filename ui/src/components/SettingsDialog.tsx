// The settings modal: header, tab bar and the one mounted tab; every opening starts on "General".
import { useState } from 'react';
import { useUiStore } from '../stores/uiStore';
import AboutTab from './AboutTab';
import DialogFrame from './DialogFrame';
import GeneralTab from './GeneralTab';
import ImportExportTab from './ImportExportTab';
import StorageTab from './StorageTab';
import { LAYER, useOverlayLayer } from './overlayStack';

type TabId = 'general' | 'storage' | 'import-export' | 'about';

const TABS: { id: TabId; label: string }[] = [
  { id: 'general', label: 'General' },
  { id: 'storage', label: 'Storage' },
  { id: 'import-export', label: 'Import / Export' },
  { id: 'about', label: 'About' },
];

function close(): void {
  useUiStore.getState().setShowSettingsDialog(false);
}

function tabClass(active: boolean): string {
  return `-mb-px border-b-2 px-3 py-2 text-sm ${
    active
      ? 'border-blue-500 text-blue-600 dark:text-blue-400'
      : 'border-transparent text-zinc-500 hover:text-zinc-700 dark:hover:text-zinc-300'
  }`;
}

export default function SettingsDialog() {
  const [activeTab, setActiveTab] = useState<TabId>('general');

  // Escape closes from anywhere, the days field included, unless a question stands above.
  const layer = useOverlayLayer<HTMLDivElement>(true, LAYER.dialog, close);

  return (
    <DialogFrame ref={layer} title="Settings" onClose={close} panelClass="flex max-h-full max-w-lg flex-col">
      <div role="tablist" className="flex border-b border-zinc-200 px-2 dark:border-zinc-700">
        {TABS.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={tab.id === activeTab}
            className={tabClass(tab.id === activeTab)}
            onClick={() => setActiveTab(tab.id)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="min-h-0 overflow-y-auto p-4">
        {activeTab === 'general' && <GeneralTab />}
        {activeTab === 'storage' && <StorageTab />}
        {activeTab === 'import-export' && <ImportExportTab />}
        {activeTab === 'about' && <AboutTab />}
      </div>
    </DialogFrame>
  );
}
