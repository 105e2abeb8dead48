// Screenshots of the main window with a filled feed tree, in light and dark themes at two window
// sizes, for looking at by eye. Run under a display with QUILLPOST_BIN set, e.g.
//   QUILLPOST_BIN=build/src/app/quillpost xvfb-run -a -s "-screen 0 1280x1024x24" node tests/e2e/screenshots.mjs
// The pictures go to build/e2e-screenshots/ (or the directory given as the first argument).
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Key } from 'selenium-webdriver';
import { startApp, waitForPage, By } from './harness.mjs';
import { invokeOk, items, reloadPage, seed, startFeedServer } from './support/feeds.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const outDir = resolve(process.argv[2] ?? join(root, 'build/e2e-screenshots'));
await mkdir(outDir, { recursive: true });

const server = await startFeedServer();
const app = await startApp();
const { driver } = app;
try {
  await waitForPage(driver);
  const feed = (slug, title, count, icon) => ({ url: server.feed(`/${slug}.xml`, title, items(slug, count)), icon });
  await seed(app, {
    categories: ['Technology', 'World News', 'Hobbies'],
    feeds: [
      { ...feed('kernel', 'Kernel Weekly', 12, 'e05d44'), category: 'Technology' },
      { ...feed('rust', 'Rust Notes', 3, 'dea584'), category: 'Technology' },
      { ...feed('long', 'A Rather Long Feed Title That Needs Cutting Off', 5), category: 'Technology' },
      { ...feed('world', 'World Report', 27, '3b82f6'), category: 'World News' },
      { ...feed('brief', 'Morning Brief', 0), category: 'World News' },
      { ...feed('cook', 'Cooking at Home', 2, '16a34a'), category: 'Hobbies' },
      feed('photo', 'Photo of the Day', 1, 'a855f7'),
      feed('quiet', 'Quiet Blog', 0),
    ],
    expanded: ['Technology', 'World News'],
  });

  const shoot = async (name) => {
    await new Promise((r) => setTimeout(r, 400));
    await writeFile(join(outDir, `${name}.png`), await driver.takeScreenshot(), 'base64');
    console.log(join(outDir, `${name}.png`));
  };

  for (const theme of ['light', 'dark']) {
    await invokeOk(app, 'set_setting', { key: 'theme', value: theme });
    for (const [width, height] of [
      [1200, 800],
      [800, 600],
    ]) {
      await driver.manage().window().setRect({ width, height });
      await reloadPage(driver);
      await driver.wait(async () => (await driver.findElements(By.css('[role=treeitem]'))).length > 0, 5000);
      const size = `${width}x${height}`;
      await shoot(`${theme}-${size}-start`);

      await driver.findElement(By.xpath('//span[normalize-space()="Kernel Weekly"]')).click();
      await driver.wait(async () => (await driver.findElements(By.xpath('//*[normalize-space()="kernel story 2"]'))).length > 0, 5000);
      await driver.findElement(By.xpath('//*[normalize-space()="kernel story 2"]')).click();
      await driver.wait(async () => (await driver.findElements(By.css('.article-content p'))).length > 0, 8000);
      // The pointer over a row shows its hover controls.
      const rust = await driver.findElement(By.xpath('//span[normalize-space()="Rust Notes"]'));
      await driver.actions().move({ x: 600, y: 5 }).move({ origin: rust }).perform();
      await shoot(`${theme}-${size}-reading`);

      await driver.executeScript(`
        const row = [...document.querySelectorAll('[role=treeitem]')].find((r) => r.textContent.includes('World Report'));
        const box = row.getBoundingClientRect();
        row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
          clientX: box.left + 40, clientY: box.top + box.height / 2 }));`);
      await shoot(`${theme}-${size}-menu`);

      await driver.actions().sendKeys(Key.ESCAPE).perform();
      for (const label of ['Rust Notes', 'Photo of the Day']) {
        const row = await driver.findElement(By.xpath(`//span[normalize-space()="${label}"]`));
        await driver.actions().keyDown(Key.CONTROL).click(row).keyUp(Key.CONTROL).perform();
      }
      await shoot(`${theme}-${size}-selection`);
    }
  }
  await invokeOk(app, 'set_setting', { key: 'theme', value: 'system' });
} finally {
  await app.stop();
  await server.close();
}
