// The preset browser: categories, favourites, tags, a search over names
// and tags, save under a typed name, delete, and load. A preset in a
// category folder is named "<category>/<name>"; the presets at the root are
// listed under "Custom" with their bare names.
(function (ns) {
  'use strict';
  const { element } = ns.controls;

  class PresetBrowser {
    constructor(root, ctx) {
      this.root = root;
      this.ctx = ctx;
      this.categories = [];
      this.meta = {};
      this.category = '';
      this.favouritesOnly = false;
      this.search = element('input', { type: 'search', class: 'preset-search', placeholder: 'Search names and tags', 'aria-label': 'Search presets' });
      this.search.addEventListener('input', () => this.render());
      this.favourites = element('button', { class: 'favourites', text: '\u2605 Favourites', 'aria-pressed': 'false',
        onclick: () => { this.favouritesOnly = !this.favouritesOnly; this.render(); } });
      this.name = element('input', { type: 'text', class: 'preset-name', placeholder: 'Category/Name', 'aria-label': 'Preset name' });
      this.save = element('button', { text: 'Save', onclick: () => this.saveAs(this.name.value.trim()) });
      this.tags = element('input', { type: 'text', class: 'preset-tags', placeholder: 'tags, comma separated', 'aria-label': 'Tags of the selected preset' });
      this.tags.addEventListener('change', () => this.setTags());
      this.remove = element('button', { text: 'Delete', onclick: () => this.deleteSelected() });
      this.status = element('span', { class: 'status' });
      this.categoryList = element('ul', { class: 'categories' });
      this.presetList = element('ul', { class: 'preset-list' });
      this.selected = '';
      for (const input of [this.search, this.name, this.tags]) input.addEventListener('keydown', (e) => {
        e.stopPropagation();
        if (e.key === 'Enter' && input === this.name) this.saveAs(this.name.value.trim());
        if (e.key === 'Escape') this.toggle(false);
      });
      root.append(element('div', { class: 'preset-tools' }, [this.search, this.favourites]),
        element('div', { class: 'preset-lists' }, [this.categoryList, this.presetList]),
        element('div', { class: 'preset-tools' }, [this.name, this.save, this.tags, this.remove, this.status]));
      root.hidden = true;
    }

    async toggle(open = this.root.hidden) {
      this.root.hidden = !open;
      if (open) await this.reload();
    }

    async reload() {
      const [categories, meta] = await Promise.all([
        this.ctx.bridge.call('listPresetsByCategory').catch(() => []),
        this.ctx.bridge.call('getPresetMeta').catch(() => ({})),
      ]);
      this.categories = Array.isArray(categories) ? categories : [];
      this.meta = meta && typeof meta === 'object' ? meta : {};
      if (!this.categories.some((c) => c.category === this.category)) this.category = this.categories.length ? this.categories[0].category : '';
      this.render();
    }

    fullName(category, preset) { return category === 'Custom' ? preset : category + '/' + preset; }

    entries() {
      const needle = this.search.value.trim().toLowerCase();
      const out = [];
      for (const c of this.categories) {
        // A search looks through every category; otherwise the chosen one.
        if (!needle && c.category !== this.category) continue;
        for (const preset of c.presets) {
          const name = this.fullName(c.category, preset);
          const meta = this.meta[name] || {};
          const tags = Array.isArray(meta.tags) ? meta.tags : [];
          if (this.favouritesOnly && !meta.favorite) continue;
          if (needle && !name.toLowerCase().includes(needle) && !tags.some((t) => t.toLowerCase().includes(needle))) continue;
          out.push({ name, label: preset, meta, tags });
        }
      }
      return out;
    }

    render() {
      this.favourites.setAttribute('aria-pressed', String(this.favouritesOnly));
      this.categoryList.replaceChildren(...this.categories.map((c) => element('li', {}, [
        element('button', { class: c.category === this.category ? 'current' : '', text: c.category,
          onclick: () => { this.category = c.category; this.search.value = ''; this.render(); } })])));
      this.presetList.replaceChildren(...this.entries().map((e) => element('li', { class: e.name === this.selected ? 'current' : '' }, [
        element('button', { class: 'star' + (e.meta.favorite ? ' on' : ''), text: e.meta.favorite ? '\u2605' : '\u2606',
          title: 'Favourite', onclick: () => this.setFavourite(e.name, !e.meta.favorite) }),
        element('button', { class: 'preset', text: e.label, title: e.name, 'data-name': e.name,
          onclick: () => this.pick(e), ondblclick: () => this.load(e.name) }),
        element('span', { class: 'factory', text: e.meta.factory ? 'factory' : '' }),
        element('span', { class: 'tags', text: e.tags.join(', ') }),
      ])));
      const meta = this.meta[this.selected] || {};
      this.remove.disabled = !this.selected || !!meta.factory;
    }

    pick(entry) {
      this.selected = entry.name;
      this.name.value = entry.name;
      this.tags.value = entry.tags.join(', ');
      this.load(entry.name);
    }

    say(text) { this.status.textContent = text; }

    async load(name) {
      const ok = await this.ctx.bridge.call('loadPresetByName', name).catch(() => false);
      this.say(ok ? 'Loaded ' + name : 'Could not load ' + name);
      this.render();
    }

    async saveAs(name) {
      if (!name) { this.say('Type a name first'); return; }
      const ok = await this.ctx.bridge.call('savePresetByName', name).catch(() => false);
      this.say(ok ? 'Saved ' + name : 'Could not save ' + name);
      if (ok) {
        this.selected = name;
        const slash = name.lastIndexOf('/');
        this.category = slash < 0 ? 'Custom' : name.slice(0, slash);
        await this.reload();
      }
    }

    async deleteSelected() {
      const name = this.selected;
      if (!name) return;
      const ok = await this.ctx.bridge.call('deletePresetByName', name).catch(() => false);
      this.say(ok ? 'Deleted ' + name : 'Could not delete ' + name);
      if (ok) { this.selected = ''; await this.reload(); }
    }

    async setFavourite(name, on) {
      await this.ctx.bridge.call('setPresetFavorite', name, on).catch(() => false);
      await this.reload();
    }

    async setTags() {
      if (!this.selected) return;
      await this.ctx.bridge.call('setPresetTags', this.selected, this.tags.value).catch(() => false);
      await this.reload();
    }
  }

  ns.PresetBrowser = PresetBrowser;
})(window.CorvaneEQ = window.CorvaneEQ || {});
