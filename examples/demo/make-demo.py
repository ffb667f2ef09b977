#!/usr/bin/env python3
"""Writes the demo infobase (infobase.json beside this script). Deterministic: the same
file every run, so the committed one can be regenerated and compared."""
import base64, hashlib, json, os, random

rnd = random.Random(82)

def pwd_hash(p):
    return base64.b64encode(hashlib.sha1(p.encode("utf-8")).digest()).decode()

def code(n, width=9):
    return str(n).zfill(width)

warehouses = [
    ("s1", "Основной склад", "г. Москва, ул. Складская, д. 1"),
    ("s2", "Склад готовой продукции", "г. Москва, Варшавское ш., д. 12"),
    ("s3", "Розничный магазин", "г. Тула, пр. Ленина, д. 45"),
    ("s4", "Склад материалов", "г. Подольск, ул. Заводская, д. 7"),
    ("s5", "Транзитный склад", "г. Химки, Ленинградское ш., д. 3"),
]
currencies = [("c1", 643, "Российский рубль", "1"), ("c2", 840, "Доллар США", "76.4212"),
              ("c3", 978, "Евро", "83.1050"), ("c4", 156, "Юань", "10.5503")]

groups = {
    "Материалы": {"Крепеж": ["Болт", "Винт", "Гайка", "Шайба", "Шуруп", "Саморез", "Анкер", "Дюбель"],
                  "Лакокрасочные": ["Краска", "Эмаль", "Грунтовка", "Лак", "Растворитель"],
                  "Пиломатериалы": ["Доска", "Брус", "Рейка", "Фанера"]},
    "Товары": {"Инструмент": ["Дрель", "Шуруповерт", "Молоток", "Отвертка", "Ключ гаечный", "Пила"],
               "Электрика": ["Кабель", "Розетка", "Выключатель", "Лампа", "Удлинитель"],
               "Сантехника": ["Смеситель", "Кран шаровой", "Труба", "Фитинг"]},
    "Услуги": {"Доставка": ["Доставка по городу", "Доставка за город"],
               "Монтаж": ["Монтаж электрики", "Сборка мебели"]},
}
sizes = {"Крепеж": ["М6", "М8", "М10", "М12", "6х40", "8х60", "10х80"],
         "Лакокрасочные": ["0,9 л", "2,5 л", "5 кг", "белая", "серая", "10 л"],
         "Пиломатериалы": ["25х100х6000", "50х150х6000", "20х40х3000", "10 мм", "15 мм"],
         "Инструмент": ["аккумуляторный", "сетевой", "1,5 кг", "набор 12 шт", "малый"],
         "Электрика": ["ВВГнг 3х2,5", "ВВГнг 3х1,5", "открытая", "скрытая", "LED 10 Вт", "5 м"],
         "Сантехника": ["1/2\"", "3/4\"", "ПП 20 мм", "ПП 25 мм", "однорычажный"]}

goods, units = [], []
n = 1
def add_item(item):
    global n
    item["ref"] = "n%d" % n
    item["code"] = code(n)
    n += 1
    goods.append(item)
    return item["ref"]

for top, subs in groups.items():
    top_ref = add_item({"description": top, "isGroup": True})
    for sub, names in subs.items():
        sub_ref = add_item({"description": sub, "isGroup": True, "parent": top_ref})
        for name in names:
            variants = 1 if top == "Услуги" else rnd.randint(3, 7)
            for v in range(variants):
                options = sizes.get(sub, [""])
                desc = name if variants == 1 else "%s %s" % (name, options[(v * 3 + len(name)) % len(options)])
                kind = "Услуга" if top == "Услуги" else "Товар"
                item = {"description": desc, "parent": sub_ref,
                        "attributes": {
                            "Артикул": "%s-%03d" % (name[:2].upper(), rnd.randint(1, 999)),
                            "ВидНоменклатуры": kind,
                            "Цена": "%d.%02d" % (rnd.randint(5, 9000), rnd.choice([0, 0, 50, 99, 25])),
                            "ДатаПоступления": "2012-%02d-%02d" % (rnd.randint(1, 12), rnd.randint(1, 28)),
                            "Весовой": rnd.random() < 0.2,
                            "ОсновнойСклад": rnd.choice(warehouses)[0],
                        }}
                if rnd.random() < 0.3:
                    item["attributes"]["ДокументПоступления"] = "p%d" % rnd.randint(1, 5)
                if rnd.random() < 0.5:
                    item["attributes"]["Размещение"] = {"type": "СправочникСсылка.Склады",
                                                        "value": rnd.choice(warehouses)[0]}
                elif rnd.random() < 0.5:
                    item["attributes"]["Размещение"] = {"type": "Строка(50)",
                                                        "value": "Стеллаж %d, полка %d" % (rnd.randint(1, 30), rnd.randint(1, 6))}
                if kind == "Товар":
                    item["tabularSections"] = {"Штрихкоды": [
                        {"Штрихкод": "46%011d" % rnd.randint(0, 10**11 - 1)} for _ in range(rnd.randint(0, 2))]}
                ref = add_item(item)
                if kind == "Товар":
                    for u, k in [("шт", "1"), ("упак", str(rnd.choice([10, 20, 50, 100])))][: rnd.randint(1, 2)]:
                        units.append({"ref": "u%d" % (len(units) + 1), "code": code(len(units) + 1, 5),
                                      "description": u, "owner": ref, "attributes": {"Коэффициент": k}})

# The cases a user meets in real data.
goods[10]["deletionMark"] = True
goods[12]["description"] = "Болт М8; оцинкованный"
next(g for g in goods if g["description"].startswith("Краска"))["description"] = 'Краска "Снежка" белая'
add_item({"description": "Без группы: пакет полиэтиленовый",
          "attributes": {"ВидНоменклатуры": "Тара", "Цена": "1.50", "ОсновнойСклад": "s1"}})
add_item({"description": "Пустая группа", "isGroup": True})

firms = ["Альфа", "Вектор", "Гранит", "Дельта", "Звезда", "Импульс", "Квант", "Лидер", "Меридиан",
         "Надежда", "Омега", "Прогресс", "Радуга", "Сигма", "Титан", "Уют", "Феникс", "Эталон"]
people = ["Иванов Иван Иванович", "Петрова Мария Сергеевна", "Сидоров Петр Алексеевич",
          "Кузнецова Анна Викторовна", "Смирнов Олег Николаевич", "Орбитова Ирина Сергеевна",
          "Волков Андрей Павлович", "Федорова Елена Игоревна"]
partners = [{"ref": "k1", "code": code(1), "description": "Поставщики", "isGroup": True},
            {"ref": "k2", "code": code(2), "description": "Покупатели", "isGroup": True},
            {"ref": "k3", "code": code(3), "description": "Розница", "isGroup": True, "parent": "k2"}]
for i in range(45):
    legal = i % 5 != 4
    name = ('ООО "%s-%d"' % (firms[i % len(firms)], i // len(firms) + 1)) if legal else people[i % len(people)]
    partners.append({"ref": "k%d" % (len(partners) + 1), "code": code(len(partners) + 1), "description": name,
                     "parent": ["k1", "k2", "k3"][i % 3],
                     "attributes": {"ИНН": "77%08d" % rnd.randint(0, 10**8 - 1),
                                    "ЮрФизЛицо": "ЮридическоеЛицо" if legal else "ФизическоеЛицо"},
                     "tabularSections": {"КонтактныеЛица": [
                         {"ФИО": rnd.choice(people), "Телефон": "+7 495 %03d-%02d-%02d" % (rnd.randint(100, 999), rnd.randint(0, 99), rnd.randint(0, 99)),
                          "Должность": rnd.choice(["Директор", "Бухгалтер", "Менеджер", "Кладовщик"])}
                         for _ in range(rnd.randint(0, 3))]}})

# Properties of the goods: a chart of characteristic types owns their values.
kinds = [("vs1", "Цвет", ["Белый", "Красный", "Синий"]),
         ("vs2", "Размер", ["S", "M", "L", "XL"]),
         ("vs3", "Материал", ["Дерево", "Сталь"])]
property_values = [{"ref": "zs%d" % (i + 1), "code": code(i + 1, 5), "description": value, "owner": ref}
                   for i, (ref, value) in enumerate((r, v) for r, _, vs in kinds for v in vs)]

# Receipts and sales with goods rows, the prices, and the stock they move. A generator of
# its own, so that the catalogs above stay as they were.
drnd = random.Random(25)
stock_goods = [g for g in goods if not g.get("isGroup") and g["attributes"]["ВидНоменклатуры"] == "Товар"]
suppliers = [p["ref"] for p in partners if p.get("parent") == "k1"]
customers = [p["ref"] for p in partners if p.get("parent") in ("k2", "k3")]
row_type = [{"name": "Номенклатура", "synonym": "Номенклатура", "type": "СправочникСсылка.Номенклатура"},
            {"name": "Количество", "synonym": "Количество", "type": "Число(15,3)"},
            {"name": "Цена", "synonym": "Цена", "type": "Число(15,2)"},
            {"name": "Сумма", "synonym": "Сумма", "type": "Число(15,2)"}]
head_type = [{"name": "Контрагент", "synonym": "Контрагент", "type": "СправочникСсылка.Контрагенты"},
             {"name": "Склад", "synonym": "Склад", "type": "СправочникСсылка.Склады"},
             {"name": "Комментарий", "synonym": "Комментарий", "type": "Строка(100)"}]

def money(x):
    return "%d.%02d" % (x // 100, x % 100)

stock = {}          # (goods, warehouse) -> quantity at the time of the sale being made
stock_moves = []    # the stock register's movements
sales_moves = []    # the turnover register's
receipts, sales, came = [], [], []
for i in range(1, 6):
    ref, warehouse = "p%d" % i, warehouses[(i - 1) % 3][0]
    rows = []
    for g in drnd.sample(stock_goods, drnd.randint(3, 6)):
        qty, price = drnd.randint(5, 120), int(float(g["attributes"]["Цена"]) * 60)
        rows.append({"Номенклатура": g["ref"], "Количество": str(qty), "Цена": money(price),
                     "Сумма": money(price * qty)})
        came.append((i, g["ref"], warehouse, qty))
        stock_moves.append({"recorder": {"document": "ПоступлениеТоваров", "ref": ref},
                            "recordKind": "receipt",
                            "values": {"Номенклатура": g["ref"], "Склад": warehouse, "Количество": str(qty)}})
    receipts.append({"ref": ref, "number": code(i), "date": "2012-0%d-1%dT1%d:0%d:00" % (i, i, i, i),
                     "posted": True,
                     "attributes": {"Контрагент": drnd.choice(suppliers), "Склад": warehouse},
                     "tabularSections": {"Товары": rows}})
for i in range(1, 8):
    ref = "r%d" % i
    posted = i != 7  # the last one is a draft marked for deletion: it moves nothing
    # Sold from what came in before: receipt m is dated the 1m-th of month m, sales later.
    month = min(5, i)
    while came and came[0][0] <= month:
        _, g, w, q = came.pop(0)
        stock[(g, w)] = stock.get((g, w), 0) + q
    held = [(k, q) for k, q in sorted(stock.items()) if q > 0]
    warehouse = held[drnd.randrange(len(held))][0][1]
    rows = []
    customer = drnd.choice(customers)
    for (g, w), q in [x for x in held if x[0][1] == warehouse][: drnd.randint(1, 3)]:
        qty = drnd.randint(1, max(1, q // 2))
        item = next(x for x in goods if x["ref"] == g)
        price = int(float(item["attributes"]["Цена"]) * 100)
        rows.append({"Номенклатура": g, "Количество": str(qty), "Цена": money(price), "Сумма": money(price * qty)})
        if posted:
            stock[(g, w)] -= qty
            stock_moves.append({"recorder": {"document": "РеализацияТоваров", "ref": ref},
                                "recordKind": "expense",
                                "values": {"Номенклатура": g, "Склад": w, "Количество": str(qty)}})
            sales_moves.append({"recorder": ref,
                                "values": {"Номенклатура": g, "Контрагент": customer,
                                           "Количество": str(qty), "Сумма": money(price * qty)}})
    sales.append({"ref": ref, "number": code(i), "date": "2012-%02d-2%dT%02d:%02d:00" % (month, i % 8, 9 + i, 5 * i),
                  "posted": posted, "deletionMark": not posted,
                  "attributes": {"Контрагент": customer, "Склад": warehouse,
                                 "Комментарий": "Отгрузка по заказу %d" % (100 + i) if i % 2 else ""},
                  "tabularSections": {"Товары": rows}})
documents = [
    {"name": "ПоступлениеТоваров", "synonym": "Поступление товаров", "attributes": head_type,
     "tabularSections": [{"name": "Товары", "synonym": "Товары", "attributes": row_type}],
     "items": receipts},
    {"name": "РеализацияТоваров", "synonym": "Реализация товаров", "attributes": head_type,
     "tabularSections": [{"name": "Товары", "synonym": "Товары", "attributes": row_type}],
     "items": sales}]

prices = []
for g in stock_goods[:12]:
    base = int(float(g["attributes"]["Цена"]) * 100)
    prices.append({"period": "2012-01-01", "values": {"Номенклатура": g["ref"], "Цена": money(base)}})
    if drnd.random() < 0.5:
        prices.append({"period": "2012-06-01", "values": {"Номенклатура": g["ref"], "Цена": money(base * 11 // 10)}})
information_registers = [
    {"name": "ЦеныНоменклатуры", "synonym": "Цены номенклатуры", "periodicity": "day",
     "dimensions": [{"name": "Номенклатура", "synonym": "Номенклатура", "type": "СправочникСсылка.Номенклатура"}],
     "resources": [{"name": "Цена", "synonym": "Цена", "type": "Число(15,2)"}],
     "records": prices}]
accumulation_registers = [
    {"name": "ТоварыНаСкладах", "synonym": "Товары на складах", "kind": "balance",
     "recorders": ["ПоступлениеТоваров", "РеализацияТоваров"],
     "dimensions": [{"name": "Номенклатура", "synonym": "Номенклатура", "type": "СправочникСсылка.Номенклатура"},
                    {"name": "Склад", "synonym": "Склад", "type": "СправочникСсылка.Склады"}],
     "resources": [{"name": "Количество", "synonym": "Количество", "type": "Число(15,3)"}],
     "records": stock_moves},
    {"name": "Продажи", "synonym": "Продажи", "kind": "turnovers", "recorders": ["РеализацияТоваров"],
     "dimensions": [{"name": "Номенклатура", "synonym": "Номенклатура", "type": "СправочникСсылка.Номенклатура"},
                    {"name": "Контрагент", "synonym": "Контрагент", "type": "СправочникСсылка.Контрагенты"}],
     "resources": [{"name": "Количество", "synonym": "Количество", "type": "Число(15,3)"},
                   {"name": "Сумма", "synonym": "Сумма", "type": "Число(15,2)"}],
     "records": sales_moves}]
constants = [
    {"name": "НаименованиеОрганизации", "synonym": "Наименование организации", "type": "Строка(100)",
     "value": 'ООО "Торговый дом"'},
    {"name": "ОсновнаяВалюта", "synonym": "Основная валюта", "type": "СправочникСсылка.Валюты", "value": "c1"},
    {"name": "ОсновнойСклад", "synonym": "Основной склад", "type": "СправочникСсылка.Склады", "value": "s1"},
    {"name": "ИспользоватьСкидки", "synonym": "Использовать скидки", "type": "Булево", "value": False},
    {"name": "СтавкаНДС", "synonym": "Ставка НДС, %", "type": "Число(4,2)", "value": "18"}]

string = "Строка"
infobase = {
    "configuration": {"name": "Торговля", "synonym": "Торговля (демо)"},
    "users": [{"name": "Администратор", "fullName": "Администратор", "passwordHash": pwd_hash("")},
              {"name": "Бухгалтер", "fullName": "Главный бухгалтер", "passwordHash": pwd_hash("buh2012")},
              {"name": "ОрбитоваИС", "fullName": "Орбитова Ирина Сергеевна", "passwordHash": pwd_hash("orbita")}],
    "enums": [
        {"name": "ВидыНоменклатуры", "synonym": "Виды номенклатуры",
         "values": [{"name": "Товар", "synonym": "Товар"}, {"name": "Услуга", "synonym": "Услуга"},
                    {"name": "Тара", "synonym": "Возвратная тара"}]},
        {"name": "ЮридическоеФизическоеЛицо", "synonym": "Юридическое / физическое лицо",
         "values": [{"name": "ЮридическоеЛицо", "synonym": "Юридическое лицо"},
                    {"name": "ФизическоеЛицо", "synonym": "Физическое лицо"}]}],
    "documents": documents,
    "informationRegisters": information_registers,
    "accumulationRegisters": accumulation_registers,
    "constants": constants,
    "chartsOfCharacteristicTypes": [
        {"name": "ВидыСвойств", "synonym": "Виды свойств номенклатуры",
         "items": [{"ref": r, "code": code(i + 1), "description": d} for i, (r, d, _) in enumerate(kinds)]}],
    "catalogs": [
        {"name": "Номенклатура", "synonym": "Номенклатура", "hierarchical": True,
         "codeLength": 9, "descriptionLength": 100,
         "attributes": [
             {"name": "Артикул", "synonym": "Артикул", "type": "Строка(25)"},
             {"name": "ВидНоменклатуры", "synonym": "Вид номенклатуры", "type": "ПеречислениеСсылка.ВидыНоменклатуры"},
             {"name": "Цена", "synonym": "Цена", "type": "Число(15,2)"},
             {"name": "ДатаПоступления", "synonym": "Дата поступления", "type": "Дата(Дата)"},
             {"name": "Весовой", "synonym": "Весовой", "type": "Булево"},
             {"name": "ОсновнойСклад", "synonym": "Основной склад", "type": "СправочникСсылка.Склады"},
             {"name": "ДокументПоступления", "synonym": "Документ поступления", "type": "ДокументСсылка.ПоступлениеТоваров"},
             {"name": "Размещение", "synonym": "Размещение", "type": ["Строка(50)", "СправочникСсылка.Склады"]}],
         "tabularSections": [{"name": "Штрихкоды", "synonym": "Штрихкоды",
                              "attributes": [{"name": "Штрихкод", "synonym": "Штрихкод", "type": "Строка(13)"}]}],
         "elements": goods},
        {"name": "ЕдиницыИзмерения", "synonym": "Единицы измерения", "owners": ["Номенклатура"],
         "codeLength": 5, "descriptionLength": 25,
         "attributes": [{"name": "Коэффициент", "synonym": "Коэффициент", "type": "Число(10,3)"}],
         "elements": units},
        {"name": "Контрагенты", "synonym": "Контрагенты", "hierarchical": True, "descriptionLength": 100,
         "attributes": [{"name": "ИНН", "synonym": "ИНН", "type": "Строка(12)"},
                        {"name": "ЮрФизЛицо", "synonym": "Юр. / физ. лицо", "type": "ПеречислениеСсылка.ЮридическоеФизическоеЛицо"}],
         "tabularSections": [{"name": "КонтактныеЛица", "synonym": "Контактные лица", "attributes": [
             {"name": "ФИО", "synonym": "ФИО", "type": "Строка(100)"},
             {"name": "Телефон", "synonym": "Телефон", "type": "Строка(20)"},
             {"name": "Должность", "synonym": "Должность", "type": "Строка(50)"}]}],
         "elements": partners},
        {"name": "Склады", "synonym": "Склады", "descriptionLength": 50,
         "attributes": [{"name": "Адрес", "synonym": "Адрес", "type": "Строка(100)"}],
         "elements": [{"ref": r, "code": code(i + 1), "description": d, "attributes": {"Адрес": a}}
                      for i, (r, d, a) in enumerate(warehouses)]},
        {"name": "Валюты", "synonym": "Валюты", "codeType": "number", "codeLength": 3,
         "attributes": [{"name": "Курс", "synonym": "Курс", "type": "Число(10,4)"}],
         "elements": [{"ref": r, "code": c, "description": d, "attributes": {"Курс": k}}
                      for r, c, d, k in currencies]},
        {"name": "ЗначенияСвойств", "synonym": "Значения свойств", "owners": ["ПланВидовХарактеристик.ВидыСвойств"],
         "codeLength": 5, "descriptionLength": 50,
         "elements": property_values},
    ],
}
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "infobase.json")
with open(out, "w", encoding="utf-8") as f:
    json.dump(infobase, f, ensure_ascii=False, indent=1)
    f.write("\n")
print(out, len(goods), "goods,", len(units), "units,", len(partners), "partners,",
      len(receipts), "receipts,", len(sales), "sales,", len(stock_moves), "stock movements")
